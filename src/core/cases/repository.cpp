#include "core/cases/repository.h"

#include "core/access/auth.h"
#include "core/foundation/log.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <tuple>
#include <variant>

namespace talvern {

namespace {
const Logger log_repo("repository");

// ---------------------------------------------------------------------------
// Row <-> record conversion. Every repository reads and writes rows through
// these helpers, so the stored forms live in one place: dates "YYYY-MM-DD",
// date-times ISO 8601 with "T" when written and either form when read, flags
// 0/1, absent values NULL. A column the database does not have (an older
// database) reads as the record's default.

// Reads go straight to the statement handle: one call for the text and one
// for its length, as lists of many thousand rows pass through here.
std::optional<std::string_view> raw_text(const Statement& st, int i) {
    if (i < 0) return std::nullopt;
    const unsigned char* t = sqlite3_column_text(st.handle(), i);
    if (!t) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st.handle(), i)));
}
std::string text_at(const Statement& st, int i, const std::string& fallback = {}) {
    auto t = raw_text(st, i);
    return t ? std::string(*t) : fallback;
}
std::optional<std::int64_t> opt_int_at(const Statement& st, int i) {
    if (i < 0 || sqlite3_column_type(st.handle(), i) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(st.handle(), i);
}
std::int64_t int_at(const Statement& st, int i, std::int64_t fallback) { return opt_int_at(st, i).value_or(fallback); }
bool flag_at(const Statement& st, int i, bool fallback) { return int_at(st, i, fallback ? 1 : 0) != 0; }

// Two-digit and four-digit fields of a stored time stamp; -1 when not digits.
int field(std::string_view t, size_t pos, size_t n) {
    int v = 0;
    for (size_t k = pos; k < pos + n; ++k) {
        if (t[k] < '0' || t[k] > '9') return -1;
        v = v * 10 + (t[k] - '0');
    }
    return v;
}
std::optional<Date> parse_date_prefix(std::string_view t) {
    if (t.size() < 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    Date d{field(t, 0, 4), field(t, 5, 2), field(t, 8, 2)};
    if (d.year < 0 || d.month < 0 || d.day < 0 || !d.valid()) return std::nullopt;
    return d;
}
// Dates: the first ten characters, "YYYY-MM-DD".
std::optional<Date> date_at(const Statement& st, int i) {
    auto t = raw_text(st, i);
    if (!t) return std::nullopt;
    return parse_date_prefix(*t);
}
// Date-times: the database's "YYYY-MM-DD HH:MM:SS" and the program's
// "YYYY-MM-DDTHH:MM:SS" are read here directly; fractions and other forms go
// through the general parser.
std::optional<DateTime> datetime_at(const Statement& st, int i) {
    auto t = raw_text(st, i);
    if (!t) return std::nullopt;
    if (t->size() == 19 && ((*t)[10] == ' ' || (*t)[10] == 'T') && (*t)[13] == ':' && (*t)[16] == ':') {
        auto d = parse_date_prefix(*t);
        int h = field(*t, 11, 2), m = field(*t, 14, 2), s = field(*t, 17, 2);
        if (d && h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 60) return DateTime{*d, h, m, s, 0};
    }
    return DateTime::parse(std::string(*t));
}
// A text column read as an optional value: NULL and empty are both "none".
std::optional<std::string> nonempty_text_at(const Statement& st, int i) {
    auto v = raw_text(st, i);
    if (!v || v->empty()) return std::nullopt;
    return std::string(*v);
}

std::optional<std::string> date_to_db(const std::optional<Date>& d) {
    if (!d) return std::nullopt;
    return d->iso();
}
std::optional<std::string> datetime_to_db(const std::optional<DateTime>& dt) {
    if (!dt) return std::nullopt;
    return dt->iso();
}
// "now" of an update: the local time stamp in the database's own form.
std::string now_db() { return clock::now().format_seconds(); }

struct RequestRow {
    int id, request_id, title, contract_type, counterparty, requester_name, requester_dept, status, eta_mode,
        eta_date, eta_relative_days, bottleneck_start, external_deadline, is_sensitive, has_dpa, has_unread_upload,
        unread_cleared_at, folder_path, note, ringi_background, created_at, updated_at;

    explicit RequestRow(const Statement& st)
        : id(st.column_index("id")),
          request_id(st.column_index("request_id")),
          title(st.column_index("title")),
          contract_type(st.column_index("contract_type")),
          counterparty(st.column_index("counterparty")),
          requester_name(st.column_index("requester_name")),
          requester_dept(st.column_index("requester_dept")),
          status(st.column_index("status")),
          eta_mode(st.column_index("eta_mode")),
          eta_date(st.column_index("eta_date")),
          eta_relative_days(st.column_index("eta_relative_days")),
          bottleneck_start(st.column_index("bottleneck_start")),
          external_deadline(st.column_index("external_deadline")),
          is_sensitive(st.column_index("is_sensitive")),
          has_dpa(st.column_index("has_dpa")),
          has_unread_upload(st.column_index("has_unread_upload")),
          unread_cleared_at(st.column_index("unread_cleared_at")),
          folder_path(st.column_index("folder_path")),
          note(st.column_index("note")),
          ringi_background(st.column_index("ringi_background")),
          created_at(st.column_index("created_at")),
          updated_at(st.column_index("updated_at")) {}

    Request read(const Statement& st) const {
        Request r;
        r.id = int_at(st, id, 0);
        r.request_id = text_at(st, request_id);
        r.title = text_at(st, title);
        r.contract_type = text_at(st, contract_type);
        r.counterparty = text_at(st, counterparty);
        r.requester_name = text_at(st, requester_name);
        r.requester_dept = text_at(st, requester_dept);
        r.status = text_at(st, status, r.status);
        r.eta_mode = text_at(st, eta_mode, r.eta_mode);
        r.eta_date = date_at(st, eta_date);
        if (auto d = opt_int_at(st, eta_relative_days)) r.eta_relative_days = static_cast<int>(*d);
        r.bottleneck_start = datetime_at(st, bottleneck_start);
        r.external_deadline = date_at(st, external_deadline);
        r.is_sensitive = flag_at(st, is_sensitive, false);
        r.has_dpa = flag_at(st, has_dpa, false);
        r.has_unread_upload = flag_at(st, has_unread_upload, false);
        r.unread_cleared_at = datetime_at(st, unread_cleared_at);
        r.folder_path = text_at(st, folder_path);
        r.note = text_at(st, note);
        r.ringi_background = text_at(st, ringi_background);
        r.created_at = datetime_at(st, created_at);
        r.updated_at = datetime_at(st, updated_at);
        return r;
    }
};

struct RequestItemRow {
    int id, request_id, item_key, item_label, is_required, is_submitted, help_text, sort_order;
    explicit RequestItemRow(const Statement& st)
        : id(st.column_index("id")),
          request_id(st.column_index("request_id")),
          item_key(st.column_index("item_key")),
          item_label(st.column_index("item_label")),
          is_required(st.column_index("is_required")),
          is_submitted(st.column_index("is_submitted")),
          help_text(st.column_index("help_text")),
          sort_order(st.column_index("sort_order")) {}
    RequestItem read(const Statement& st) const {
        RequestItem r;
        r.id = int_at(st, id, 0);
        r.request_id = text_at(st, request_id);
        r.item_key = text_at(st, item_key);
        r.item_label = text_at(st, item_label);
        r.is_required = flag_at(st, is_required, r.is_required);
        r.is_submitted = flag_at(st, is_submitted, r.is_submitted);
        r.help_text = text_at(st, help_text);
        r.sort_order = static_cast<int>(int_at(st, sort_order, 0));
        return r;
    }
};

struct FileRow {
    int id, request_id, original_name, stored_name, stored_path, area, kind, version, sha256, file_size, uploaded_by,
        uploaded_at;
    explicit FileRow(const Statement& st)
        : id(st.column_index("id")),
          request_id(st.column_index("request_id")),
          original_name(st.column_index("original_name")),
          stored_name(st.column_index("stored_name")),
          stored_path(st.column_index("stored_path")),
          area(st.column_index("area")),
          kind(st.column_index("kind")),
          version(st.column_index("version")),
          sha256(st.column_index("sha256")),
          file_size(st.column_index("file_size")),
          uploaded_by(st.column_index("uploaded_by")),
          uploaded_at(st.column_index("uploaded_at")) {}
    FileRecord read(const Statement& st) const {
        FileRecord r;
        r.id = int_at(st, id, 0);
        r.request_id = text_at(st, request_id);
        r.original_name = text_at(st, original_name);
        r.stored_name = text_at(st, stored_name);
        r.stored_path = text_at(st, stored_path);
        r.area = text_at(st, area, r.area);
        r.kind = text_at(st, kind, FileKind::ORIGINAL);
        r.version = static_cast<int>(int_at(st, version, 1));
        r.sha256 = text_at(st, sha256);
        r.file_size = int_at(st, file_size, 0);
        r.uploaded_by = text_at(st, uploaded_by);
        r.uploaded_at = datetime_at(st, uploaded_at);
        return r;
    }
};

struct StatusRow {
    int id, request_id, old_status, new_status, changed_by, comment, resubmission_type, resubmission_comment,
        changed_at;
    explicit StatusRow(const Statement& st)
        : id(st.column_index("id")),
          request_id(st.column_index("request_id")),
          old_status(st.column_index("old_status")),
          new_status(st.column_index("new_status")),
          changed_by(st.column_index("changed_by")),
          comment(st.column_index("comment")),
          resubmission_type(st.column_index("resubmission_type")),
          resubmission_comment(st.column_index("resubmission_comment")),
          changed_at(st.column_index("changed_at")) {}
    StatusEntry read(const Statement& st) const {
        StatusEntry e;
        e.id = int_at(st, id, 0);
        e.request_id = text_at(st, request_id);
        e.old_status = nonempty_text_at(st, old_status);
        e.new_status = text_at(st, new_status);
        e.changed_by = text_at(st, changed_by);
        e.comment = text_at(st, comment);
        e.resubmission_type = nonempty_text_at(st, resubmission_type);
        e.resubmission_comment = text_at(st, resubmission_comment);
        e.changed_at = datetime_at(st, changed_at);
        return e;
    }
};

struct ReturnNoteRow {
    int id, request_id, body, author, target_file_id, revision_expectation_type, created_at;
    explicit ReturnNoteRow(const Statement& st)
        : id(st.column_index("id")),
          request_id(st.column_index("request_id")),
          body(st.column_index("body")),
          author(st.column_index("author")),
          target_file_id(st.column_index("target_file_id")),
          revision_expectation_type(st.column_index("revision_expectation_type")),
          created_at(st.column_index("created_at")) {}
    ReturnNote read(const Statement& st) const {
        ReturnNote n;
        n.id = int_at(st, id, 0);
        n.request_id = text_at(st, request_id);
        n.body = text_at(st, body);
        n.author = text_at(st, author);
        n.target_file_id = opt_int_at(st, target_file_id);
        n.revision_expectation_type = text_at(st, revision_expectation_type);
        n.created_at = datetime_at(st, created_at);
        return n;
    }
};

template <class Row, class F>
auto query_records(Connection& c, std::string_view sql, F&& bind, std::size_t expected_rows = 0) {
    Statement st = c.prepare(sql);
    bind(st);
    Row row(st);
    std::vector<decltype(row.read(st))> out;
    out.reserve(expected_rows);
    while (st.step()) out.push_back(row.read(st));
    return out;
}

// ---------------------------------------------------------------------------
// Conditions and assignments built from fixed column names, with their values
// kept aside and bound in order.

using SqlValue = std::variant<Null, std::int64_t, std::string>;

class SqlParts {
public:
    template <class... A>
    void add(std::string sql, A&&... values) {
        parts_.push_back(std::move(sql));
        (values_.push_back(to_value(std::forward<A>(values))), ...);
    }
    std::string join(const char* sep) const {
        std::string out;
        for (size_t i = 0; i < parts_.size(); ++i) {
            if (i) out += sep;
            out += parts_[i];
        }
        return out;
    }
    std::string where() const { return parts_.empty() ? std::string() : " WHERE " + join(" AND "); }
    void append_values(std::vector<SqlValue>& into) const { into.insert(into.end(), values_.begin(), values_.end()); }
    void push_value(SqlValue v) { values_.push_back(std::move(v)); }
    const std::vector<SqlValue>& values() const { return values_; }

private:
    static SqlValue to_value(Null) { return Null{}; }
    static SqlValue to_value(std::int64_t v) { return v; }
    static SqlValue to_value(int v) { return static_cast<std::int64_t>(v); }
    static SqlValue to_value(bool v) { return static_cast<std::int64_t>(v ? 1 : 0); }
    static SqlValue to_value(const std::string& v) { return v; }
    static SqlValue to_value(const char* v) { return std::string(v); }
    template <class T>
    static SqlValue to_value(const std::optional<T>& v) {
        return v ? to_value(*v) : SqlValue(Null{});
    }

    std::vector<std::string> parts_;
    std::vector<SqlValue> values_;
};

void bind_values(Statement& st, const std::vector<SqlValue>& values) {
    int i = 1;
    for (const auto& v : values) std::visit([&](const auto& x) { st.bind(i++, x); }, v);
}

// Who may see which case. Decided by the signed-in session, not by the
// caller: nobody signed in (capture mode) and the legal, approving, auditing
// and administering roles see every case; a requester sees cases registered
// before accounts existed, his own, and those of his departments; a session
// holding none of the roles sees nothing.
bool sees_every_case(const UserSession& session) {
    static const std::vector<std::string> see_all = {RoleCode::LEGAL, RoleCode::LEGAL_MANAGER, RoleCode::AUDITOR,
                                                     RoleCode::APPROVER, RoleCode::SYSTEM_ADMIN};
    return session.has_any_role(see_all);
}

void add_visibility(SqlParts& where) {
    const auto& session = get_current_session();
    if (!session) return;
    if (sees_every_case(*session)) return;
    if (!session->has_role(RoleCode::REQUESTER)) {
        where.add("0");
        return;
    }
    std::string sql = "(requester_user_id IS NULL OR requester_user_id = ?";
    if (!session->department_ids.empty()) {
        sql += " OR owner_department_id IN (";
        for (size_t i = 0; i < session->department_ids.size(); ++i) sql += i ? ", ?" : "?";
        sql += ")";
    }
    sql += ")";
    where.add(std::move(sql), session->user_id);
    for (auto d : session->department_ids) where.push_value(d);
}

// "Not completed", written as two ranges of the status index so that the
// open cases are read from the index instead of by a scan of every case.
// Same rows as "status <> 'COMPLETED'": codes sorting before it (unknown to
// this version) and after it; NULL in neither.
void add_not_completed(SqlParts& where, const std::string& column) {
    where.add("(" + column + " < ? OR " + column + " > ?)", Status::COMPLETED, Status::COMPLETED);
}

// The sensitivity, requester and visibility conditions shared by the lists
// and the counts, in that order, so that a card's number and the length of
// the list it filters agree.
void add_scope(SqlParts& where, bool is_legal, const std::optional<std::string>& requester_name) {
    if (!is_legal) where.add("is_sensitive = ?", 0);
    if (requester_name && !requester_name->empty()) where.add("requester_name = ?", *requester_name);
    add_visibility(where);
}

std::int64_t count_where(const AppConfig& cfg, const std::string& from, const SqlParts& where) {
    return readonly(cfg, [&](Connection& c) {
        Statement st = c.prepare("SELECT COUNT(*) FROM " + from + where.where());
        bind_values(st, where.values());
        return st.step() ? st.get_int(0) : std::int64_t{0};
    });
}

// Reads of tables or columns that an older database may lack: a failing query
// gives an empty result instead of an error, so the lists still load.
template <class T, class F>
T tolerant_read(const AppConfig& cfg, const char* what, F&& work) {
    return readonly(cfg, [&](Connection& c) -> T {
        try {
            return work(c);
        } catch (const DbError& e) {
            log_repo.debug("%s: 読み取りをスキップしました: %s", what, e.what());
            return T{};
        }
    });
}

// Each case's latest non-empty value of a type column: rows oldest first, a
// later row replacing an earlier one.
std::unordered_map<std::string, std::string> latest_map(Connection& c, const std::string& table,
                                                        const std::string& column, const std::string& time_column) {
    // Table and column names are fixed names from this file.
    Statement st = c.prepare("SELECT request_id, " + column + " FROM " + table + " WHERE " + column +
                             " IS NOT NULL AND " + column + " <> ? ORDER BY " + time_column + ", id");
    st.bind_all("");
    std::unordered_map<std::string, std::string> out;
    while (st.step()) {
        auto rid = raw_text(st, 0);
        auto type = raw_text(st, 1);
        if (!rid || !type) continue;
        auto [it, fresh] = out.try_emplace(std::string(*rid), *type);
        if (!fresh) it->second.assign(type->data(), type->size());
    }
    return out;
}

std::string trim_blanks(const std::string& s) {
    static const std::string ideographic_space = "\xE3\x80\x80";
    size_t b = 0, e = s.size();
    for (;;) {
        if (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n' || s[b] == '\f' || s[b] == '\v'))
            ++b;
        else if (e - b >= 3 && s.compare(b, 3, ideographic_space) == 0)
            b += 3;
        else
            break;
    }
    for (;;) {
        if (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n' ||
                      s[e - 1] == '\f' || s[e - 1] == '\v'))
            --e;
        else if (e - b >= 3 && s.compare(e - 3, 3, ideographic_space) == 0)
            e -= 3;
        else
            break;
    }
    return s.substr(b, e - b);
}
}  // namespace

// ---------------------------------------------------------------------------

std::string SequenceRepo::format_id(const std::string& prefix, int year, std::int64_t seq) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "-%04d-%06lld", year, static_cast<long long>(seq));
    return prefix + buf;
}

std::string SequenceRepo::next_id(Connection& conn, int year, const std::string& prefix) {
    auto last = conn.query_int("SELECT last_seq FROM request_sequences WHERE year = ?", year);
    std::int64_t seq;
    if (!last) {
        seq = 1;
        conn.execute("INSERT INTO request_sequences (year, last_seq) VALUES (?, ?)", year, seq);
    } else {
        seq = *last + 1;
        conn.execute("UPDATE request_sequences SET last_seq = ? WHERE year = ?", seq, year);
    }
    return format_id(prefix, year, seq);
}

// ---------------------------------------------------------------------------

std::int64_t RequestRepo::insert(Connection& conn, const Request& r) {
    conn.execute(
        "INSERT INTO requests (request_id, title, contract_type, counterparty, requester_name, requester_dept, "
        "status, eta_mode, eta_date, eta_relative_days, bottleneck_start, external_deadline, is_sensitive, has_dpa, "
        "has_unread_upload, unread_cleared_at, folder_path, note) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        r.request_id, r.title, r.contract_type, r.counterparty, r.requester_name, r.requester_dept, r.status,
        r.eta_mode, date_to_db(r.eta_date), r.eta_relative_days, datetime_to_db(r.bottleneck_start),
        date_to_db(r.external_deadline), r.is_sensitive, r.has_dpa, r.has_unread_upload,
        datetime_to_db(r.unread_cleared_at), r.folder_path, r.note);
    return conn.last_insert_rowid();
}

std::optional<Request> RequestRepo::get_by_request_id(const AppConfig& cfg, const std::string& request_id) {
    return readonly(cfg, [&](Connection& c) -> std::optional<Request> {
        auto rows = query_records<RequestRow>(c, "SELECT * FROM requests WHERE request_id = ?",
                                              [&](Statement& st) { st.bind_all(request_id); });
        if (rows.empty()) return std::nullopt;
        return std::move(rows.front());
    });
}

std::vector<Request> RequestRepo::list_all(const AppConfig& cfg, bool is_legal, const std::string& status_filter,
                                           const std::string& requester_filter) {
    SqlParts where;
    if (!is_legal) where.add("is_sensitive = ?", 0);
    bool active = status_filter == FILTER_ACTIVE;
    if (active)
        add_not_completed(where, "status");
    else if (!status_filter.empty())
        where.add("status = ?", status_filter);
    if (!requester_filter.empty()) where.add("requester_name = ?", requester_filter);
    add_visibility(where);
    // Equal time stamps (seconds) fall back to the newer row first. The open
    // cases are a small part of all cases: they are found through the status
    // index and sorted, rather than found by walking every case in time order
    // ("+" keeps the time index out of the plan; it does not change values).
    std::string sql = "SELECT * FROM requests" + where.where() +
                      (active ? " ORDER BY +updated_at DESC, id DESC" : " ORDER BY updated_at DESC, id DESC");
    return readonly(cfg, [&](Connection& c) {
        // The unfiltered list is the longest. SQLite counts a whole table
        // without reading its rows, and room for every record up front
        // spares moving them all each time the list outgrows its buffer.
        std::size_t expected = 0;
        if (where.where().empty())
            expected = static_cast<std::size_t>(c.query_int("SELECT COUNT(*) FROM requests").value_or(0));
        return query_records<RequestRow>(c, sql, [&](Statement& st) { bind_values(st, where.values()); }, expected);
    });
}

void RequestRepo::update_status(Connection& conn, const std::string& request_id, const std::string& new_status,
                                const std::optional<std::string>& eta_mode, const std::optional<Date>& eta_date,
                                std::optional<int> eta_relative_days,
                                const std::optional<DateTime>& bottleneck_start) {
    SqlParts set;
    set.add("status = ?", new_status);
    set.add("updated_at = ?", now_db());
    if (eta_mode) set.add("eta_mode = ?", *eta_mode);
    if (eta_date)
        set.add("eta_date = ?", eta_date->iso());
    else if (eta_mode && *eta_mode == "relative")
        set.add("eta_date = NULL");
    // Never cleared here: only completion clears the relative days.
    if (eta_relative_days) set.add("eta_relative_days = ?", static_cast<std::int64_t>(*eta_relative_days));
    // Entering a waiting status without a start keeps the stored start; any
    // other status ends the wait.
    if (bottleneck_start)
        set.add("bottleneck_start = ?", bottleneck_start->iso());
    else if (!is_bottleneck_status(new_status))
        set.add("bottleneck_start = NULL");
    std::vector<SqlValue> values = set.values();
    values.emplace_back(request_id);
    Statement st = conn.prepare("UPDATE requests SET " + set.join(", ") + " WHERE request_id = ?");
    bind_values(st, values);
    st.run();
}

void RequestRepo::update_ringi_background(const AppConfig& cfg, const std::string& request_id,
                                          const std::string& text) {
    const auto& session = get_current_session();
    if (session && !session->has_role(RoleCode::REQUESTER)) {
        log_repo.warning("update_ringi_background: 権限不足 user=%s role=%s", session->login_id.c_str(),
                         session->primary_role.c_str());
        return;
    }
    with_retry(cfg, [&](Connection& c) {
        std::optional<std::string> status;
        {
            Statement st = c.prepare("SELECT status FROM requests WHERE request_id = ?");
            st.bind_all(request_id);
            if (st.step()) status = st.get_text(0);
        }
        if (status && *status == Status::COMPLETED) {
            log_repo.debug("update_ringi_background: 完了案件のため更新スキップ");
            return;
        }
        // A requester writes only the cases he may see, and, as in the lists,
        // no sensitive case unless he also holds a role that sees every case.
        SqlParts where;
        where.add("request_id = ?", request_id);
        if (session && !sees_every_case(*session)) where.add("is_sensitive = ?", 0);
        add_visibility(where);
        std::vector<SqlValue> values{text, now_db()};
        where.append_values(values);
        Statement up = c.prepare("UPDATE requests SET ringi_background = ?, updated_at = ?" + where.where());
        bind_values(up, values);
        up.run();
        if (status && c.changes() == 0 && session)
            log_repo.warning("update_ringi_background: 権限不足 user=%s role=%s", session->login_id.c_str(),
                             session->primary_role.c_str());
    });
}

void RequestRepo::set_unread_upload(Connection& conn, const std::string& request_id, bool flag) {
    if (flag)
        conn.execute(
            "UPDATE requests SET has_unread_upload = 1, unread_cleared_at = NULL, updated_at = ? WHERE request_id = ?",
            now_db(), request_id);
    else
        // One reading of the clock: the clearing and the change are the same moment.
        conn.execute(
            "UPDATE requests SET has_unread_upload = 0, unread_cleared_at = ?1, updated_at = ?1 WHERE request_id = ?2",
            now_db(), request_id);
}

void RequestRepo::mark_completed_eta(Connection& conn, const std::string& request_id) {
    conn.execute(
        "UPDATE requests SET eta_mode = ?, eta_date = NULL, eta_relative_days = NULL, bottleneck_start = NULL, "
        "updated_at = ? WHERE request_id = ?",
        "fixed", now_db(), request_id);
}

// ---------------------------------------------------------------------------

void RequestItemRepo::bulk_insert(Connection& conn, const std::vector<RequestItem>& items) {
    Statement st = conn.prepare(
        "INSERT INTO request_items (request_id, item_key, item_label, is_required, is_submitted, help_text, "
        "sort_order) VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const auto& it : items) {
        st.reset();
        st.bind_all(it.request_id, it.item_key, it.item_label, it.is_required, it.is_submitted, it.help_text,
                    it.sort_order);
        st.run();
    }
}

std::vector<RequestItem> RequestItemRepo::list_by_request(const AppConfig& cfg, const std::string& request_id) {
    return readonly(cfg, [&](Connection& c) {
        return query_records<RequestItemRow>(c, "SELECT * FROM request_items WHERE request_id = ? ORDER BY sort_order, id",
                                             [&](Statement& st) { st.bind_all(request_id); });
    });
}

void RequestItemRepo::update_submitted(Connection& conn, std::int64_t item_id, bool submitted) {
    conn.execute("UPDATE request_items SET is_submitted = ? WHERE id = ?", submitted, item_id);
}

// ---------------------------------------------------------------------------

int FileRepo::next_version(Connection& conn, const std::string& request_id, const std::string& kind) {
    auto v = conn.query_int("SELECT COALESCE(MAX(version), 0) + 1 FROM files WHERE request_id = ? AND kind = ?",
                            request_id, kind);
    return static_cast<int>(v.value_or(1));
}

std::int64_t FileRepo::insert(Connection& conn, const FileRecord& rec) {
    // Numbered inside the caller's transaction, so two uploads of one kind
    // cannot draw the same number from different PCs. A version below 1 is
    // never a real number and is numbered as well.
    int version = rec.version > 0 ? rec.version : next_version(conn, rec.request_id, rec.kind);
    conn.execute(
        "INSERT INTO files (request_id, original_name, stored_name, stored_path, area, kind, version, sha256, "
        "file_size, uploaded_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        rec.request_id, rec.original_name, rec.stored_name, rec.stored_path, rec.area, rec.kind, version, rec.sha256,
        rec.file_size, rec.uploaded_by);
    return conn.last_insert_rowid();
}

std::vector<FileRecord> FileRepo::list_by_request(const AppConfig& cfg, const std::string& request_id) {
    auto files = readonly(cfg, [&](Connection& c) {
        return query_records<FileRow>(c, "SELECT * FROM files WHERE request_id = ?",
                                      [&](Statement& st) { st.bind_all(request_id); });
    });
    // Sorted here rather than in SQL: an older database may lack kind and
    // version, which then read as "original" and 1.
    std::stable_sort(files.begin(), files.end(), [](const FileRecord& a, const FileRecord& b) {
        return std::tie(a.kind, a.version, a.uploaded_at, a.id) < std::tie(b.kind, b.version, b.uploaded_at, b.id);
    });
    return files;
}

// ---------------------------------------------------------------------------

std::int64_t ReturnNoteRepo::insert(Connection& conn, const ReturnNote& note) {
    static const std::vector<std::string> allowed = {"", RevisionExpectation::EITHER_OK,
                                                     RevisionExpectation::MUST_REVISE,
                                                     RevisionExpectation::EXPLANATION_OK};
    const std::string& t = note.revision_expectation_type;
    if (std::find(allowed.begin(), allowed.end(), t) == allowed.end())
        throw ValidationError("Invalid revision_expectation_type: " + t);
    conn.execute(
        "INSERT INTO return_notes (request_id, body, author, target_file_id, revision_expectation_type) "
        "VALUES (?, ?, ?, ?, ?)",
        note.request_id, note.body, note.author, note.target_file_id, t);
    return conn.last_insert_rowid();
}

std::vector<ReturnNote> ReturnNoteRepo::list_by_request(const AppConfig& cfg, const std::string& request_id) {
    return tolerant_read<std::vector<ReturnNote>>(cfg, "return_notes", [&](Connection& c) {
        return query_records<ReturnNoteRow>(
            c, "SELECT * FROM return_notes WHERE request_id = ? ORDER BY created_at DESC, id DESC",
            [&](Statement& st) { st.bind_all(request_id); });
    });
}

std::unordered_map<std::string, std::string> ReturnNoteRepo::latest_expectation_map(const AppConfig& cfg) {
    return tolerant_read<std::unordered_map<std::string, std::string>>(cfg, "latest_expectation_map", [](Connection& c) {
        return latest_map(c, "return_notes", "revision_expectation_type", "created_at");
    });
}

// ---------------------------------------------------------------------------

std::int64_t StatusRepo::insert(Connection& conn, const StatusEntry& e) {
    // An ordinary status change carries no type at all; an empty text is not
    // one of the two types and is refused like any other unknown text.
    const std::optional<std::string>& type = e.resubmission_type;
    if (type && *type != ResubmissionType::REVISED_FILE && *type != ResubmissionType::EXPLANATION_ONLY)
        throw ValidationError("Invalid resubmission_type: " + *type);
    // The requester's own words, kept apart from the history comment (which
    // carries the re-submission prefix), so the legal band can say when the
    // requester wrote nothing. Without a type there is no re-submission.
    std::string resub_comment = type ? e.resubmission_comment : std::string();
    if (type && *type == ResubmissionType::EXPLANATION_ONLY && trim_blanks(resub_comment).empty())
        throw ValidationError("resubmission_comment is required when resubmission_type is 'explanation_only'");
    conn.execute(
        "INSERT INTO status_history (request_id, old_status, new_status, changed_by, comment, resubmission_type, "
        "resubmission_comment) VALUES (?, ?, ?, ?, ?, ?, ?)",
        e.request_id, e.old_status, e.new_status, e.changed_by, e.comment, type, resub_comment);
    return conn.last_insert_rowid();
}

std::vector<StatusEntry> StatusRepo::list_by_request(const AppConfig& cfg, const std::string& request_id) {
    return readonly(cfg, [&](Connection& c) {
        return query_records<StatusRow>(c, "SELECT * FROM status_history WHERE request_id = ? ORDER BY changed_at, id",
                                        [&](Statement& st) { st.bind_all(request_id); });
    });
}

std::unordered_map<std::string, std::string> StatusRepo::latest_resubmission_map(const AppConfig& cfg) {
    return tolerant_read<std::unordered_map<std::string, std::string>>(cfg, "latest_resubmission_map", [](Connection& c) {
        return latest_map(c, "status_history", "resubmission_type", "changed_at");
    });
}

// ---------------------------------------------------------------------------

std::int64_t AuditRepo::insert(Connection& conn, const AuditEntry& e) {
    conn.execute("INSERT INTO audit_log (request_id, action, actor, detail) VALUES (?, ?, ?, ?)", e.request_id,
                 e.action, e.actor, e.detail);
    return conn.last_insert_rowid();
}

std::int64_t AuditRepo::log(Connection& conn, const std::optional<std::string>& request_id, const std::string& action,
                            const std::string& actor, const std::string& detail) {
    AuditEntry e;
    e.request_id = request_id;
    e.action = action;
    e.actor = actor;
    e.detail = detail;
    return insert(conn, e);
}

std::int64_t AuditRepo::newest_id(Connection& conn) {
    return conn.query_int("SELECT MAX(id) FROM audit_log").value_or(0);
}

bool AuditRepo::logged_after(const AppConfig& cfg, std::int64_t after, const std::string& request_id,
                             const std::string& action, const std::string& actor) {
    return readonly(cfg, [&](Connection& c) {
        return c.query_int("SELECT COUNT(*) FROM audit_log WHERE id > ? AND request_id = ? AND action = ? AND actor = ?",
                           after, request_id, action, actor)
                   .value_or(0) > 0;
    });
}

// ---------------------------------------------------------------------------

std::map<std::string, std::int64_t> SummaryRepo::count_by_status(const AppConfig& cfg, bool is_legal,
                                                                 const std::optional<std::string>& requester_name) {
    std::map<std::string, std::int64_t> counts;
    for (const auto& s : Status::ALL()) counts[s] = 0;
    SqlParts where;
    add_scope(where, is_legal, requester_name);
    readonly(cfg, [&](Connection& c) {
        Statement st = c.prepare("SELECT status, COUNT(*) FROM requests" + where.where() + " GROUP BY status");
        bind_values(st, where.values());
        while (st.step()) {
            if (st.is_null(0)) continue;
            counts[st.get_text(0)] += st.get_int(1);
        }
    });
    return counts;
}

std::int64_t SummaryRepo::count_overdue(const AppConfig& cfg, bool is_legal,
                                        const std::optional<std::string>& requester_name) {
    SqlParts where;
    where.add("eta_mode = ?", "fixed");
    // A set deadline earlier than today; today itself is not overdue.
    where.add("eta_date > ? AND eta_date < ?", "", clock::today().iso());
    where.add("status <> ?", Status::COMPLETED);
    add_scope(where, is_legal, requester_name);
    // The text narrows the read to the few candidates; each deadline is then
    // judged as the lists judge it: a stored text that is no date is none.
    const Date today = clock::today();
    return readonly(cfg, [&](Connection& c) {
        Statement st = c.prepare("SELECT eta_mode, eta_date FROM requests" + where.where());
        bind_values(st, where.values());
        std::int64_t n = 0;
        while (st.step())
            if (is_overdue_deadline(st.text_or("eta_mode"), date_at(st, 1), today)) ++n;
        return n;
    });
}

std::int64_t SummaryRepo::count_unread_uploads(const AppConfig& cfg) {
    SqlParts where;
    where.add("has_unread_upload = ?", 1);
    return count_where(cfg, "requests", where);
}

std::int64_t SummaryRepo::count_approver_returned(const AppConfig& cfg, bool is_legal) {
    // Starts from the few open cases in the status index and probes each
    // one's history, instead of visiting every case ever sent back.
    SqlParts where;
    add_not_completed(where, "r.status");
    if (!is_legal) where.add("r.is_sensitive = ?", 0);
    HistoryCondition returned = approver_returned_condition("r.request_id");
    where.add(std::move(returned.sql));
    for (auto& v : returned.values) where.push_value(std::move(v));
    return count_where(cfg, "requests r", where);
}

}  // namespace talvern

namespace talvern {

CaseVisibility case_visibility_condition() {
    SqlParts where;
    add_visibility(where);
    CaseVisibility out;
    out.sql = where.join(" AND ");
    for (const auto& v : where.values()) out.values.push_back(std::get<std::int64_t>(v));
    return out;
}

HistoryCondition approver_returned_condition(const std::string& request_id_column) {
    return {"EXISTS (SELECT 1 FROM status_history h WHERE h.old_status = ? AND h.new_status = ? AND h.request_id = " +
                request_id_column + " AND (h.comment IS NULL OR substr(h.comment, 1, length(?)) <> ?))",
            {Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING, LEGAL_RETURN_COMMENT_PREFIX,
             LEGAL_RETURN_COMMENT_PREFIX}};
}

std::optional<Date> read_date_column(const Statement& st, int column) { return date_at(st, column); }
std::optional<DateTime> read_datetime_column(const Statement& st, int column) { return datetime_at(st, column); }

}  // namespace talvern
