-- The first journal schema: screenshots with tags, setups, trades with their
-- screenshot links, the pre-trade checklist with its per-trade snapshot, and
-- the settings store.

CREATE TABLE screenshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    file_path TEXT NOT NULL,
    chart_time TEXT NOT NULL,
    timeframe TEXT NOT NULL CHECK (timeframe IN ('M5','M15','H1','H4','D1')),
    symbol TEXT NOT NULL DEFAULT 'XAUUSD',
    source TEXT,
    note TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_screenshots_chart_time ON screenshots (chart_time);

CREATE TABLE tags (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE
);

CREATE TABLE screenshot_tags (
    screenshot_id INTEGER NOT NULL REFERENCES screenshots (id) ON DELETE CASCADE,
    tag_id INTEGER NOT NULL REFERENCES tags (id) ON DELETE CASCADE,
    PRIMARY KEY (screenshot_id, tag_id)
);

CREATE TABLE setups (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    archived INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE trades (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    opened_at TEXT NOT NULL,
    symbol TEXT NOT NULL DEFAULT 'XAUUSD',
    direction TEXT NOT NULL CHECK (direction IN ('BUY','SELL')),
    entry REAL NOT NULL,
    stop_loss REAL NOT NULL,
    take_profit REAL NOT NULL,
    lot REAL,
    outcome TEXT CHECK (outcome IN ('WIN','LOSS','BE')),
    setup_id INTEGER REFERENCES setups (id) ON DELETE SET NULL,
    emotion TEXT CHECK (emotion IN ('CALM','HESITANT','FEARFUL','FOMO','REVENGE')),
    followed_plan INTEGER NOT NULL DEFAULT 1,
    override_reason TEXT,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_trades_opened_at ON trades (opened_at);

CREATE TABLE trade_screenshots (
    trade_id INTEGER NOT NULL REFERENCES trades (id) ON DELETE CASCADE,
    screenshot_id INTEGER NOT NULL REFERENCES screenshots (id) ON DELETE CASCADE,
    kind TEXT NOT NULL CHECK (kind IN ('BEFORE','AFTER')),
    PRIMARY KEY (trade_id, screenshot_id)
);

CREATE TABLE rules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    text TEXT NOT NULL,
    required INTEGER NOT NULL DEFAULT 1,
    position INTEGER NOT NULL,
    archived INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE trade_rule_checks (
    trade_id INTEGER NOT NULL REFERENCES trades (id) ON DELETE CASCADE,
    rule_id INTEGER NOT NULL REFERENCES rules (id) ON DELETE CASCADE,
    checked INTEGER NOT NULL,
    PRIMARY KEY (trade_id, rule_id)
);

CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

INSERT INTO rules (text, required, position) VALUES
    ('H4 & H1 trends are aligned', 1, 1),
    ('Entry is at a marked S/R zone', 1, 2),
    ('Risk ≤ 1% and RR at least 1:2', 1, 3),
    ('No high-impact news in the next 30 min', 1, 4),
    ('Calm mindset (no revenge trading / FOMO)', 1, 5),
    ('Trade only during London or New York session', 0, 6);

INSERT INTO setups (name) VALUES
    ('Breakout Retest'),
    ('Pullback EMA'),
    ('S/R Bounce'),
    ('Liquidity Sweep');

INSERT INTO settings (key, value) VALUES
    ('symbol', 'XAUUSD'),
    ('default_timeframe', 'H1'),
    ('active_sessions', '["LONDON","NEW_YORK"]'),
    ('theme', 'system'),
    ('max_trades_per_day', '3'),
    ('max_losses_per_day', '2'),
    ('min_rr', '2'),
    ('lock_logging', '1');
