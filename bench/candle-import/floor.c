/* The floor of the candle import: the same MT5 export read and parsed as the
 * page does it (its text encoding, header, cells, broker times on New York
 * time plus 7 hours turned into UTC), then the same rows stored with the same
 * statements (a 400-row upsert, 3,200 bound values) and the same commit
 * grouping (ten statements to a transaction) as the page sends, but prepared
 * once and bound by position straight from memory.
 *
 *   fq_bench_candle_floor DB CSV SYMBOL TIMEFRAME [--schema] [--expect ROWS]
 *
 * --schema creates the candles table first. --expect compares the parsed rows,
 * after the timing, with ROWS: six little-endian doubles per candle (ts, open,
 * high, low, close, tick volume; NaN: none) made from the generator's own
 * values. Prints the milliseconds in all, those spent reading and parsing, and
 * the statements run. */
#include <ctype.h>
#include <math.h>
#include <sqlite3.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { ROWS_PER_STATEMENT = 400, STATEMENTS_PER_COMMIT = 10, FIELDS = 6, MAX_CELLS = 64 };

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

/* --- reading: the text as single-byte characters ----------------------------------- */

/* The file's text: UTF-16 (either byte order, by its mark or by zero bytes) or
 * UTF-8, without a byte-order mark. MT5's text is ASCII; a wider character
 * becomes one that no cell accepts, so its row is skipped as the page skips it. */
static char *decode(const unsigned char *bytes, size_t size, size_t *length) {
  char *text = malloc(size + 1);
  size_t n = 0;
  int be = size >= 2 && bytes[0] == 0xfe && bytes[1] == 0xff;
  int le = (size >= 2 && bytes[0] == 0xff && bytes[1] == 0xfe) || (size > 3 && bytes[1] == 0 && bytes[3] == 0);
  if (be || le) {
    size_t i = (size >= 2 && (bytes[0] == 0xfe || bytes[0] == 0xff) && (bytes[1] == 0xfe || bytes[1] == 0xff)) ? 2 : 0;
    for (; i + 1 < size; i += 2) {
      unsigned unit = be ? (unsigned)bytes[i] << 8 | bytes[i + 1] : (unsigned)bytes[i + 1] << 8 | bytes[i];
      text[n++] = unit < 0x80 ? (char)unit : '\x7f';
    }
  } else {
    size_t i = size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf ? 3 : 0;
    for (; i < size; ++i) text[n++] = bytes[i] < 0x80 ? (char)bytes[i] : '\x7f';
  }
  text[n] = 0;
  *length = n;
  return text;
}

/* --- parsing --------------------------------------------------------------------- */

typedef struct {
  const char *start;
  size_t length;
} Cell;

static int is_trim_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

/* Splits a line at `separator`; each cell trimmed of white space. */
static int split(const char *line, size_t length, char separator, Cell *cells) {
  int count = 0;
  size_t from = 0;
  for (size_t i = 0; i <= length && count < MAX_CELLS; ++i) {
    if (i < length && line[i] != separator) continue;
    size_t a = from, b = i;
    while (a < b && is_trim_space(line[a])) ++a;
    while (b > a && is_trim_space(line[b - 1])) --b;
    cells[count].start = line + a;
    cells[count].length = b - a;
    ++count;
    from = i + 1;
  }
  return count;
}

/* A decimal number written whole in the cell: [+-]digits[.digits][e[+-]digits] or [+-].digits. */
static int number_of(const Cell *cell, double *out) {
  const char *s = cell->start;
  size_t n = cell->length, i = 0;
  if (n == 0 || n > 63) return 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  size_t digits = 0;
  while (i < n && isdigit((unsigned char)s[i])) ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && isdigit((unsigned char)s[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < n && isdigit((unsigned char)s[i])) ++i, ++exponent;
    if (exponent == 0) return 0;
  }
  if (i != n) return 0;
  char copy[64];
  memcpy(copy, s, n);
  copy[n] = 0;
  *out = strtod(copy, NULL);
  return isfinite(*out);
}

static int digits_at(const char *s, int count, int *out) {
  int v = 0;
  for (int i = 0; i < count; ++i) {
    if (!isdigit((unsigned char)s[i])) return 0;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return 1;
}

static int64_t days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

/* Midnight (UTC ms) of a real calendar date written YYYY.MM.DD (".", "-" or "/"). */
static int day_of(const Cell *cell, int64_t *out) {
  const char *s = cell->start;
  if (cell->length != 10) return 0;
  int y, m, d;
  if (!digits_at(s, 4, &y) || !digits_at(s + 5, 2, &m) || !digits_at(s + 8, 2, &d)) return 0;
  if (!strchr(".-/", s[4]) || !strchr(".-/", s[7])) return 0;
  static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return 0;
  int leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > month_days[m - 1] + (m == 2 && leap)) return 0;
  *out = days_from_civil(y, m, d) * 86400000LL;
  return 1;
}

/* Milliseconds since midnight of H[H][:M[M][:S[S]]] (empty: midnight). */
static int time_of(const Cell *cell, int64_t *out) {
  if (cell->length == 0) return *out = 0, 1;
  int parts[3] = {0, 0, 0}, count = 0;
  size_t i = 0;
  while (count < 3) {
    int v = 0, digits = 0;
    while (i < cell->length && isdigit((unsigned char)cell->start[i]) && digits < 2) v = v * 10 + (cell->start[i++] - '0'), ++digits;
    if (digits == 0) return 0;
    parts[count++] = v;
    if (i == cell->length) break;
    if (cell->start[i++] != ':') return 0;
  }
  if (i != cell->length) return 0;
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return 0;
  *out = (parts[0] * 60LL + parts[1]) * 60000LL;
  return 1;
}

/* New York's UTC offset in minutes at the start of the UTC hour holding `ms`, cached per hour. */
static int64_t cached_hour = INT64_MIN;
static int cached_offset;
static int ny_offset(int64_t ms) {
  int64_t hour = ms >= 0 ? ms / 3600000 : (ms - 3599999) / 3600000;
  if (hour != cached_hour) {
    time_t at = (time_t)(hour * 3600);
    struct tm local;
    localtime_r(&at, &local);
    cached_hour = hour;
    cached_offset = (int)(local.tm_gmtoff / 60);
  }
  return cached_offset;
}

/* UTC seconds of a broker wall clock on New York time plus 7 hours. */
static int64_t broker_to_utc(int64_t wall) {
  int64_t ny = wall - 25200000LL;
  int64_t guess = ny - ny_offset(ny) * 60000LL;
  int64_t utc = ny - ny_offset(guess) * 60000LL;
  return (int64_t)llround(utc / 1000.0);
}

typedef struct {
  double v[FIELDS];
  long order; /* in the file: of two rows of one time, the later wins */
} Row;

static int by_ts(const void *a, const void *b) {
  const Row *x = a, *y = b;
  if (x->v[0] != y->v[0]) return (x->v[0] > y->v[0]) - (x->v[0] < y->v[0]);
  return (x->order > y->order) - (x->order < y->order);
}

/* The export's candles, ascending, one per time (the last row of a time wins). */
static Row *parse(char *text, size_t length, long *count, long *skipped) {
  Cell cells[MAX_CELLS];
  int col[7] = {-1, -1, -1, -1, -1, -1, -1}; /* DATE TIME OPEN HIGH LOW CLOSE TICKVOL */
  static const char *names[7] = {"DATE", "TIME", "OPEN", "HIGH", "LOW", "CLOSE", "TICKVOL"};
  char separator = 0;
  long capacity = 1 << 16, n = 0;
  Row *rows = malloc(sizeof(Row) * (size_t)capacity);
  *skipped = 0;
  int ordered = 1;
  for (size_t at = 0; at < length;) {
    size_t end = at;
    while (end < length && text[end] != '\n') ++end;
    const char *line = text + at;
    size_t line_length = end - at;
    at = end + 1;
    size_t k = 0;
    while (k < line_length && (is_trim_space(line[k]) || line[k] == '\n')) ++k;
    if (k == line_length) continue;
    if (!separator) {
      separator = memchr(line, '\t', line_length) ? '\t' : memchr(line, ';', line_length) ? ';' : ',';
      int found = split(line, line_length, separator, cells);
      for (int c = 0; c < found; ++c) {
        char name[32];
        size_t w = 0;
        for (size_t i = 0; i < cells[c].length && w < sizeof name - 1; ++i)
          if (cells[c].start[i] != '<' && cells[c].start[i] != '>') name[w++] = (char)toupper((unsigned char)cells[c].start[i]);
        name[w] = 0;
        for (int f = 0; f < 7; ++f)
          if (col[f] < 0 && strcmp(name, names[f]) == 0) col[f] = c;
      }
      if (col[0] < 0 || col[2] < 0 || col[3] < 0 || col[4] < 0 || col[5] < 0) {
        fprintf(stderr, "header\n");
        exit(1);
      }
      continue;
    }
    int found = split(line, line_length, separator, cells);
    int64_t day, time = 0;
    Row row;
    if (col[0] >= found || !day_of(&cells[col[0]], &day)) goto skip;
    if (col[1] >= 0 && col[1] < found && !time_of(&cells[col[1]], &time)) goto skip;
    for (int f = 2; f <= 5; ++f)
      if (col[f] >= found || !number_of(&cells[col[f]], &row.v[f - 1])) goto skip;
    if (col[6] < 0 || col[6] >= found || !number_of(&cells[col[6]], &row.v[5])) row.v[5] = NAN;
    row.v[0] = (double)broker_to_utc(day + time);
    row.order = n;
    if (n == capacity) rows = realloc(rows, sizeof(Row) * (size_t)(capacity *= 2));
    if (n > 0 && row.v[0] <= rows[n - 1].v[0]) ordered = 0;
    rows[n++] = row;
    continue;
  skip:
    ++*skipped;
  }
  if (!ordered) {
    qsort(rows, (size_t)n, sizeof(Row), by_ts);
    long w = 0;
    for (long i = 0; i < n; ++i) {
      if (w > 0 && rows[w - 1].v[0] == rows[i].v[0]) rows[w - 1] = rows[i];
      else rows[w++] = rows[i];
    }
    n = w;
  }
  *count = n;
  return rows;
}

static int same(double a, double b) { return (isnan(a) && isnan(b)) || a == b; }

int main(int argc, char **argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s DB CSV SYMBOL TIMEFRAME [--schema] [--expect ROWS]\n", argv[0]);
    return 2;
  }
  int schema = 0;
  const char *expect = NULL;
  for (int i = 5; i < argc; ++i) {
    if (strcmp(argv[i], "--schema") == 0) schema = 1;
    else if (strcmp(argv[i], "--expect") == 0 && i + 1 < argc) expect = argv[++i];
  }
  setenv("TZ", "America/New_York", 1);
  tzset();

  sqlite3 *db;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) die(db, "open");
  sqlite3_busy_timeout(db, 5000);
  /* The program's own connection settings. */
  sqlite3_exec(db, "PRAGMA foreign_keys = ON", NULL, NULL, NULL);
  if (sqlite3_exec(db, "PRAGMA journal_mode = WAL", NULL, NULL, NULL) != SQLITE_OK) die(db, "wal");
  if (schema && sqlite3_exec(db, SCHEMA, NULL, NULL, NULL) != SQLITE_OK) die(db, "schema");

  const char *symbol = argv[3], *timeframe = argv[4];
  sqlite3_stmt *full = NULL, *tail = NULL;
  char *sql = upsert_sql(ROWS_PER_STATEMENT);
  if (sqlite3_prepare_v2(db, sql, -1, &full, NULL) != SQLITE_OK) die(db, "prepare");
  free(sql);

  double start = now_ms();
  FILE *in = fopen(argv[2], "rb");
  if (!in) die(NULL, argv[2]);
  fseek(in, 0, SEEK_END);
  long bytes = ftell(in);
  fseek(in, 0, SEEK_SET);
  unsigned char *raw = malloc((size_t)bytes);
  if (fread(raw, 1, (size_t)bytes, in) != (size_t)bytes) die(NULL, "read the file");
  fclose(in);
  size_t length;
  char *text = decode(raw, (size_t)bytes, &length);
  free(raw);
  long count, skipped;
  Row *rows = parse(text, length, &count, &skipped);
  free(text);
  double parsed = now_ms();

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
      const double *row = rows[first + r].v;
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

  int differs = 0;
  if (expect) {
    FILE *want = fopen(expect, "rb");
    if (!want) die(NULL, expect);
    fseek(want, 0, SEEK_END);
    long expected = ftell(want) / (long)(FIELDS * sizeof(double));
    fseek(want, 0, SEEK_SET);
    differs = expected != count;
    double v[FIELDS];
    for (long i = 0; !differs && i < count; ++i) {
      if (fread(v, sizeof(double), FIELDS, want) != FIELDS) die(NULL, "read the expected rows");
      for (int k = 0; k < FIELDS; ++k) differs |= !same(v[k], rows[i].v[k]);
    }
    fclose(want);
  }
  free(rows);
  printf("%.1f %.1f %ld %ld %s\n", elapsed, parsed - start, statements, skipped, expect ? (differs ? "different" : "same") : "-");
  return 0;
}
