-- Case tables. Every statement creates only what is missing, so the script
-- runs at every start against new and existing databases alike. Columns that
-- later versions added to existing tables are brought in by the migrations.

CREATE TABLE IF NOT EXISTS requests (
    id                        INTEGER PRIMARY KEY,
    request_id                TEXT NOT NULL UNIQUE,
    title                     TEXT,
    contract_type             TEXT,
    counterparty              TEXT,
    requester_name            TEXT,
    requester_dept            TEXT,
    status                    TEXT,
    eta_mode                  TEXT,
    eta_date                  TEXT,
    eta_relative_days         INTEGER,
    bottleneck_start          TEXT,
    external_deadline         TEXT,
    is_sensitive              INTEGER,
    has_dpa                   INTEGER,
    has_unread_upload         INTEGER,
    unread_cleared_at         TEXT,
    folder_path               TEXT,
    note                      TEXT,
    created_at                TEXT DEFAULT (datetime('now','localtime')),
    updated_at                TEXT DEFAULT (datetime('now','localtime')),
    ringi_background          TEXT NOT NULL DEFAULT '',
    requester_user_id         INTEGER,
    owner_department_id       INTEGER,
    assigned_legal_user_id    INTEGER,
    assigned_approver_user_id INTEGER
);

CREATE TABLE IF NOT EXISTS request_items (
    id           INTEGER PRIMARY KEY,
    request_id   TEXT,
    item_key     TEXT,
    item_label   TEXT,
    is_required  INTEGER,
    is_submitted INTEGER,
    help_text    TEXT DEFAULT '',
    sort_order   INTEGER
);

CREATE TABLE IF NOT EXISTS request_sequences (
    id       INTEGER PRIMARY KEY,
    year     INTEGER UNIQUE,
    last_seq INTEGER
);

CREATE TABLE IF NOT EXISTS files (
    id            INTEGER PRIMARY KEY,
    request_id    TEXT,
    original_name TEXT,
    stored_name   TEXT,
    stored_path   TEXT,
    area          TEXT,
    kind          TEXT NOT NULL DEFAULT 'original',
    version       INTEGER NOT NULL DEFAULT 1,
    sha256        TEXT,
    file_size     INTEGER,
    uploaded_by   TEXT,
    uploaded_at   TEXT DEFAULT (datetime('now','localtime'))
);

CREATE TABLE IF NOT EXISTS status_history (
    id                   INTEGER PRIMARY KEY,
    request_id           TEXT,
    old_status           TEXT,
    new_status           TEXT,
    changed_by           TEXT,
    comment              TEXT,
    changed_at           TEXT DEFAULT (datetime('now','localtime')),
    resubmission_type    TEXT,
    resubmission_comment TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS audit_log (
    id         INTEGER PRIMARY KEY,
    request_id TEXT,
    action     TEXT,
    actor      TEXT,
    detail     TEXT,
    created_at TEXT DEFAULT (datetime('now','localtime'))
);

CREATE TABLE IF NOT EXISTS return_notes (
    id                        INTEGER PRIMARY KEY AUTOINCREMENT,
    request_id                TEXT NOT NULL REFERENCES requests(request_id) ON DELETE CASCADE,
    body                      TEXT NOT NULL,
    author                    TEXT NOT NULL,
    target_file_id            INTEGER REFERENCES files(id) ON DELETE SET NULL,
    created_at                TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    revision_expectation_type TEXT NOT NULL DEFAULT ''
);

-- Indexes on columns every version of these tables has; indexes on columns
-- that migrations add are created by the migrations.
CREATE INDEX IF NOT EXISTS idx_return_notes_rid ON return_notes(request_id);
CREATE INDEX IF NOT EXISTS idx_requests_status ON requests(status);
CREATE INDEX IF NOT EXISTS idx_requests_updated_at ON requests(updated_at);
CREATE INDEX IF NOT EXISTS idx_request_items_rid ON request_items(request_id, sort_order);
CREATE INDEX IF NOT EXISTS idx_files_rid ON files(request_id);
CREATE INDEX IF NOT EXISTS idx_status_history_rid ON status_history(request_id, changed_at);
CREATE INDEX IF NOT EXISTS idx_audit_log_rid ON audit_log(request_id);
-- Home-screen counts and case lists: each count reads an index, not the table.
CREATE INDEX IF NOT EXISTS idx_requests_status_cover ON requests(status, is_sensitive, request_id);
CREATE INDEX IF NOT EXISTS idx_requests_overdue ON requests(eta_mode, eta_date, status, is_sensitive);
CREATE INDEX IF NOT EXISTS idx_requests_unread ON requests(has_unread_upload);
CREATE INDEX IF NOT EXISTS idx_requests_requester ON requests(requester_name);
CREATE INDEX IF NOT EXISTS idx_status_history_transition ON status_history(old_status, new_status, request_id);
