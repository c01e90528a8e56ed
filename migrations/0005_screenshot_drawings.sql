-- The marks drawn over a screenshot, one JSON document per screenshot.

CREATE TABLE screenshot_drawings (
    screenshot_id INTEGER PRIMARY KEY REFERENCES screenshots (id) ON DELETE CASCADE,
    data_json TEXT NOT NULL,
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
