/* Plain C on libsqlite3: the baseline of the SQL benchmark. */
#ifndef FQ_BENCH_SQL_FLOOR_H
#define FQ_BENCH_SQL_FLOOR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Candle i of the benchmark's series, the same on both sides. */
typedef struct {
  long ts;
  double open, high, low, close;
  long tick_volume;
} bench_candle;
bench_candle bench_candle_at(long i);

typedef struct floor_db floor_db;

floor_db* floor_open(const char* file);
void floor_close(floor_db* f);
/* Candles first .. first+count-1, one single-row statement each, in one
 * transaction. 0 or -1. */
int floor_insert_batch(floor_db* f, const char* sql, const char* symbol, long first, long count);
/* One statement of `rows` rows (8 values each), committed on its own. */
int floor_upsert(floor_db* f, const char* sql, const char* symbol, long first, long rows);
/* Steps through every row reading every column; answers the row count. */
long floor_select(floor_db* f, const char* sql, const char* symbol, double* checksum);

#ifdef __cplusplus
}
#endif

#endif
