/* The floor of the candle import: the same rows stored with the same
 * statements (a 400-row upsert, 3,200 bound values) and the same commit
 * grouping (ten statements to a transaction) as the page sends, but prepared
 * once and bound by position straight from memory.
 *
 *   fq_bench_candle_floor DB ROWS SYMBOL TIMEFRAME [--schema]
 *
 * ROWS holds six little-endian doubles per candle: ts, open, high, low, close,
 * tick volume (NaN: none). --schema creates the candles table first. Prints
 * the milliseconds spent storing. */
#include <math.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { ROWS_PER_STATEMENT = 400, STATEMENTS_PER_COMMIT = 10, FIELDS = 6 };

static const char *SCHEMA =
    "CREATE TABLE IF NOT EXISTS candles (symbol TEXT NOT NULL, timeframe TEXT NOT NULL CHECK (timeframe IN "
    "('M5','M15','M30','H1','H4','D1')), ts INTEGER NOT NULL, open REAL NOT NULL, high REAL NOT NULL, low REAL NOT NULL, "
    "close REAL NOT NULL, tick_volume INTEGER, PRIMARY KEY (symbol, timeframe, ts)) WITHOUT ROWID";

static void die(sqlite3 *db, const char *what) {
  fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "failed");
  exit(1);
}

static char *upsert_sql(int rows) {
  size_t size = 400 + (size_t)rows * 64;
  char *sql = malloc(size);
  size_t n = (size_t)snprintf(sql, size, "INSERT INTO candles (symbol, timeframe, ts, open, high, low, close, tick_volume) VALUES ");
  for (int r = 0; r < rows; ++r) {
    int b = r * 8;
    n += (size_t)snprintf(sql + n, size - n, "%s($%d, $%d, $%d, $%d, $%d, $%d, $%d, $%d)", r ? ", " : "", b + 1, b + 2,
                          b + 3, b + 4, b + 5, b + 6, b + 7, b + 8);
  }
  snprintf(sql + n, size - n,
           " ON CONFLICT (symbol, timeframe, ts) DO UPDATE SET open = excluded.open, high = excluded.high, "
           "low = excluded.low, close = excluded.close, tick_volume = excluded.tick_volume");
  return sql;
}

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s DB ROWS SYMBOL TIMEFRAME [--schema]\n", argv[0]);
    return 2;
  }
  FILE *in = fopen(argv[2], "rb");
  if (!in) die(NULL, argv[2]);
  fseek(in, 0, SEEK_END);
  long bytes = ftell(in);
  fseek(in, 0, SEEK_SET);
  long count = bytes / (long)(FIELDS * sizeof(double));
  double *rows = malloc((size_t)bytes);
  if (fread(rows, 1, (size_t)bytes, in) != (size_t)bytes) die(NULL, "read rows");
  fclose(in);

  sqlite3 *db;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) die(db, "open");
  sqlite3_busy_timeout(db, 5000);
  /* The program's own connection settings. */
  sqlite3_exec(db, "PRAGMA foreign_keys = ON", NULL, NULL, NULL);
  if (sqlite3_exec(db, "PRAGMA journal_mode = WAL", NULL, NULL, NULL) != SQLITE_OK) die(db, "wal");
  if (argc > 5 && strcmp(argv[5], "--schema") == 0 && sqlite3_exec(db, SCHEMA, NULL, NULL, NULL) != SQLITE_OK)
    die(db, "schema");

  const char *symbol = argv[3], *timeframe = argv[4];
  sqlite3_stmt *full = NULL, *tail = NULL;
  char *sql = upsert_sql(ROWS_PER_STATEMENT);
  if (sqlite3_prepare_v2(db, sql, -1, &full, NULL) != SQLITE_OK) die(db, "prepare");
  free(sql);

  double start = now_ms();
  long statements = 0;
  for (long first = 0; first < count; first += ROWS_PER_STATEMENT) {
    int n = (int)(count - first < ROWS_PER_STATEMENT ? count - first : ROWS_PER_STATEMENT);
    sqlite3_stmt *stmt = full;
    if (n < ROWS_PER_STATEMENT) {
      sql = upsert_sql(n);
      if (sqlite3_prepare_v2(db, sql, -1, &tail, NULL) != SQLITE_OK) die(db, "prepare tail");
      free(sql);
      stmt = tail;
    }
    if (statements % STATEMENTS_PER_COMMIT == 0 && sqlite3_exec(db, "BEGIN", NULL, NULL, NULL) != SQLITE_OK) die(db, "begin");
    for (int r = 0; r < n; ++r) {
      const double *row = rows + (first + r) * FIELDS;
      int b = r * 8;
      sqlite3_bind_text(stmt, b + 1, symbol, -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, b + 2, timeframe, -1, SQLITE_STATIC);
      sqlite3_bind_double(stmt, b + 3, row[0]);
      for (int k = 1; k < 5; ++k) sqlite3_bind_double(stmt, b + 3 + k, row[k]);
      if (isnan(row[5])) sqlite3_bind_null(stmt, b + 8);
      else sqlite3_bind_double(stmt, b + 8, row[5]);
    }
    if (sqlite3_step(stmt) != SQLITE_DONE) die(db, "upsert");
    sqlite3_reset(stmt);
    ++statements;
    if ((statements % STATEMENTS_PER_COMMIT == 0 || first + n >= count) &&
        sqlite3_exec(db, "COMMIT", NULL, NULL, NULL) != SQLITE_OK)
      die(db, "commit");
  }
  double elapsed = now_ms() - start;
  sqlite3_finalize(full);
  sqlite3_finalize(tail);
  sqlite3_close(db);
  free(rows);
  printf("%.1f %ld\n", elapsed, statements);
  return 0;
}
