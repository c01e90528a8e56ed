/* The floor the SQL benchmark compares with: plain C on libsqlite3, the same
 * file settings as the journal (write-ahead log, synchronous FULL, foreign
 * keys, 5 s busy time-out), one prepared statement per shape, values bound
 * by slot index. */
#include "sql_floor.h"

#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>

/* Holds the connection and two statements prepared on first use: insert for single rows and upsert
   for the multi-row shape. upsert_rows records the row count upsert was prepared with. */
struct floor_db {
  sqlite3* db;
  sqlite3_stmt* insert;
  sqlite3_stmt* upsert;
  long upsert_rows;
};

/* Prints SQLite's latest message for the connection and returns -1, which callers hand straight
   back as their result. floor_select returns it as its row count. */
static int fail(floor_db* f, const char* what) {
  fprintf(stderr, "floor: %s: %s\n", what, sqlite3_errmsg(f->db));
  return -1;
}

floor_db* floor_open(const char* file) {
  /* calloc zeroes both statement pointers, so floor_close can finalize them even if they were
     never prepared, since sqlite3_finalize ignores NULL. */
  floor_db* f = calloc(1, sizeof *f);
  if (!f) return NULL;
  if (sqlite3_open_v2(file, &f->db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK ||
      sqlite3_exec(f->db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON",
                   NULL, NULL, NULL) != SQLITE_OK) {
    fail(f, "open");
    floor_close(f);
    return NULL;
  }
  /* A locked database is retried for up to 5000 ms before a call fails. */
  sqlite3_busy_timeout(f->db, 5000);
  return f;
}

void floor_close(floor_db* f) {
  if (!f) return;
  sqlite3_finalize(f->insert);
  sqlite3_finalize(f->upsert);
  sqlite3_close(f->db);
  free(f);
}

static void bind_candle(sqlite3_stmt* stmt, int first_slot, const char* symbol, long i) {
  bench_candle c = bench_candle_at(i);
  /* SQLITE_STATIC means SQLite keeps the pointer without copying, so symbol must stay valid until
     the statement is stepped and reset. */
  sqlite3_bind_text(stmt, first_slot, symbol, -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, first_slot + 1, "M5", 2, SQLITE_STATIC);
  /* ts and tick_volume are whole numbers but are bound as doubles. */
  sqlite3_bind_double(stmt, first_slot + 2, (double)c.ts);
  sqlite3_bind_double(stmt, first_slot + 3, c.open);
  sqlite3_bind_double(stmt, first_slot + 4, c.high);
  sqlite3_bind_double(stmt, first_slot + 5, c.low);
  sqlite3_bind_double(stmt, first_slot + 6, c.close);
  sqlite3_bind_double(stmt, first_slot + 7, (double)c.tick_volume);
}

int floor_insert_batch(floor_db* f, const char* sql, const char* symbol, long first, long count) {
  /* Prepared on the first batch and reused afterwards, so the sql passed to later calls is not
     read. */
  if (!f->insert && sqlite3_prepare_v2(f->db, sql, -1, &f->insert, NULL) != SQLITE_OK) return fail(f, "prepare");
  if (sqlite3_exec(f->db, "BEGIN", NULL, NULL, NULL) != SQLITE_OK) return fail(f, "begin");
  for (long i = first; i < first + count; ++i) {
    bind_candle(f->insert, 1, symbol, i);
    if (sqlite3_step(f->insert) != SQLITE_DONE) return fail(f, "insert");
    sqlite3_reset(f->insert);
  }
  if (sqlite3_exec(f->db, "COMMIT", NULL, NULL, NULL) != SQLITE_OK) return fail(f, "commit");
  return 0;
}

int floor_upsert(floor_db* f, const char* sql, const char* symbol, long first, long rows) {
  /* A different row count forces a new prepare, e.g. a 200-row tail after full 400-row chunks. A
     later 400-row call would then prepare again. */
  if (f->upsert && f->upsert_rows != rows) {
    sqlite3_finalize(f->upsert);
    f->upsert = NULL;
  }
  if (!f->upsert) {
    if (sqlite3_prepare_v2(f->db, sql, -1, &f->upsert, NULL) != SQLITE_OK) return fail(f, "prepare");
    f->upsert_rows = rows;
  }
  /* Row r's values start at slot 8r+1, matching the $N numbering of the statement's placeholders. */
  for (long row = 0; row < rows; ++row) bind_candle(f->upsert, (int)(row * 8 + 1), symbol, first + row);
  /* There is no BEGIN here, so the statement commits on its own in SQLite's autocommit mode. */
  if (sqlite3_step(f->upsert) != SQLITE_DONE) return fail(f, "upsert");
  sqlite3_reset(f->upsert);
  return 0;
}

long floor_select(floor_db* f, const char* sql, const char* symbol, double* checksum) {
  sqlite3_stmt* stmt = NULL;
  /* Prepared afresh on each call and finalized at the end. */
  if (sqlite3_prepare_v2(f->db, sql, -1, &stmt, NULL) != SQLITE_OK) return fail(f, "prepare");
  sqlite3_bind_text(stmt, 1, symbol, -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 2, "M5", 2, SQLITE_STATIC);
  long rows = 0;
  double sum = 0;
  const int columns = sqlite3_column_count(stmt);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      /* Every column of every row is read and added into the sum, so each value is actually
         fetched. Integer columns are read as int64 and all others as double. */
      if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER) sum += (double)sqlite3_column_int64(stmt, c);
      else sum += sqlite3_column_double(stmt, c);
    }
    ++rows;
  }
  sqlite3_finalize(stmt);
  *checksum = sum;
  return rows;
}

bench_candle bench_candle_at(long i) {
  bench_candle c;
  /* Each candle follows from i alone. ts steps 300 s from 1600000000, and open cycles through 1000
     values from 2000.00 in steps of 0.01. For example, i = 1234 gives ts 1600370200, open 2002.34,
     high 2003.59, low 2001.59, close 2002.84 and tick_volume 134. */
  c.ts = 1600000000L + i * 300;
  c.open = 2000.0 + (double)(i % 1000) * 0.01;
  c.high = c.open + 1.25;
  c.low = c.open - 0.75;
  c.close = c.open + 0.5;
  c.tick_volume = 100 + i % 50;
  return c;
}
