-- schema_version: 1
-- api: write
-- api: blob data
-- api: cascade r_id -> r
CREATE TABLE t (
  id INTEGER PRIMARY KEY,
  d TEXT DEFAULT (x(1, 2)),
  UNIQUE (id, d)
);
CREATE INDEX IF NOT EXISTS i ON t(d);
