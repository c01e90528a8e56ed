-- AI reads may also come from chatgpt and gemini. The CHECK cannot change in
-- place, so ai_analyses is rebuilt; dropping it would lose its autoincrement
-- high-water mark, which is kept aside and restored so ids are never reused.

CREATE TEMP TABLE ai_analyses_seq_keep AS SELECT seq FROM sqlite_sequence WHERE name = 'ai_analyses';

CREATE TABLE ai_analyses_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    screenshot_id INTEGER NOT NULL REFERENCES screenshots (id) ON DELETE CASCADE,
    provider TEXT NOT NULL CHECK (provider IN ('local','openai','anthropic','chatgpt','gemini')),
    model TEXT NOT NULL,
    bias TEXT NOT NULL CHECK (bias IN ('bullish','bearish','sideways')),
    confidence TEXT NOT NULL CHECK (confidence IN ('low','medium','high')),
    result_json TEXT NOT NULL,
    elapsed_ms INTEGER,
    verdict TEXT CHECK (verdict IN ('RIGHT','WRONG')),
    rated_at TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

INSERT INTO ai_analyses_new SELECT * FROM ai_analyses;
DROP TABLE ai_analyses;
ALTER TABLE ai_analyses_new RENAME TO ai_analyses;
CREATE INDEX idx_ai_analyses_screenshot ON ai_analyses (screenshot_id, created_at);

UPDATE sqlite_sequence SET seq = MAX(seq, COALESCE((SELECT seq FROM ai_analyses_seq_keep), 0))
    WHERE name = 'ai_analyses';

INSERT INTO sqlite_sequence (name, seq)
    SELECT 'ai_analyses', seq FROM ai_analyses_seq_keep
    WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'ai_analyses');

DROP TABLE ai_analyses_seq_keep;
