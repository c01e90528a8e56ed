-- Candles may also be M30. SQLite cannot change a CHECK in place, so the
-- table is rebuilt; nothing references it.

CREATE TABLE candles_new (
    symbol TEXT NOT NULL,
    timeframe TEXT NOT NULL CHECK (timeframe IN ('M5','M15','M30','H1','H4','D1')),
    ts INTEGER NOT NULL,
    open REAL NOT NULL,
    high REAL NOT NULL,
    low REAL NOT NULL,
    close REAL NOT NULL,
    tick_volume INTEGER,
    PRIMARY KEY (symbol, timeframe, ts)
) WITHOUT ROWID;

INSERT INTO candles_new SELECT symbol, timeframe, ts, open, high, low, close, tick_volume FROM candles;

DROP TABLE candles;

ALTER TABLE candles_new RENAME TO candles;
