-- Trades may be placed without a stop loss or take profit. NOT NULL cannot be
-- dropped in place, so trades is rebuilt. Its screenshot links and rule checks
-- are set aside first: dropping trades would cascade-delete them, and foreign
-- keys stay enforced inside a migration.

CREATE TABLE trade_screenshots_keep AS SELECT trade_id, screenshot_id, kind FROM trade_screenshots;
CREATE TABLE trade_rule_checks_keep AS SELECT trade_id, rule_id, checked FROM trade_rule_checks;

DROP TABLE trade_screenshots;
DROP TABLE trade_rule_checks;

CREATE TABLE trades_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    opened_at TEXT NOT NULL,
    symbol TEXT NOT NULL DEFAULT 'XAUUSD',
    direction TEXT NOT NULL CHECK (direction IN ('BUY','SELL')),
    entry REAL NOT NULL,
    stop_loss REAL,
    take_profit REAL,
    lot REAL,
    outcome TEXT CHECK (outcome IN ('WIN','LOSS','BE')),
    setup_id INTEGER REFERENCES setups (id) ON DELETE SET NULL,
    emotion TEXT CHECK (emotion IN ('CALM','HESITANT','FEARFUL','FOMO','REVENGE')),
    followed_plan INTEGER NOT NULL DEFAULT 1,
    override_reason TEXT,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

INSERT INTO trades_new (id, opened_at, symbol, direction, entry, stop_loss, take_profit, lot,
                        outcome, setup_id, emotion, followed_plan, override_reason, notes, created_at)
    SELECT id, opened_at, symbol, direction, entry, stop_loss, take_profit, lot,
           outcome, setup_id, emotion, followed_plan, override_reason, notes, created_at
    FROM trades;

DROP TABLE trades;
ALTER TABLE trades_new RENAME TO trades;
CREATE INDEX idx_trades_opened_at ON trades (opened_at);

CREATE TABLE trade_screenshots (
    trade_id INTEGER NOT NULL REFERENCES trades (id) ON DELETE CASCADE,
    screenshot_id INTEGER NOT NULL REFERENCES screenshots (id) ON DELETE CASCADE,
    kind TEXT NOT NULL CHECK (kind IN ('BEFORE','AFTER')),
    PRIMARY KEY (trade_id, screenshot_id)
);

CREATE TABLE trade_rule_checks (
    trade_id INTEGER NOT NULL REFERENCES trades (id) ON DELETE CASCADE,
    rule_id INTEGER NOT NULL REFERENCES rules (id) ON DELETE CASCADE,
    checked INTEGER NOT NULL,
    PRIMARY KEY (trade_id, rule_id)
);

INSERT INTO trade_screenshots SELECT trade_id, screenshot_id, kind FROM trade_screenshots_keep;
INSERT INTO trade_rule_checks SELECT trade_id, rule_id, checked FROM trade_rule_checks_keep;

DROP TABLE trade_screenshots_keep;
DROP TABLE trade_rule_checks_keep;
