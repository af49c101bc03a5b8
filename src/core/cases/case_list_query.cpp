#include "core/cases/case_list_query.h"

#include "core/foundation/db.h"
#include "core/foundation/migrate_db.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <variant>

namespace talvern {

namespace {

// Conditions over fixed column names, their values bound in order.
class Conditions {
public:
    using Value = std::variant<std::int64_t, std::string>;
    void add(std::string sql, std::vector<Value> values = {}) {
        parts_.push_back(std::move(sql));
        for (auto& v : values) values_.push_back(std::move(v));
    }
    std::string where() const {
        std::string out;
        for (size_t i = 0; i < parts_.size(); ++i) out += (i ? " AND " : " WHERE ") + parts_[i];
        return out;
    }
    bool empty() const { return parts_.empty(); }
    void bind(Statement& st) const {
        int i = 1;
        for (const auto& v : values_) std::visit([&](const auto& x) { st.bind(i++, x); }, v);
    }

private:
    std::vector<std::string> parts_;
    std::vector<Value> values_;
};

std::string placeholders(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
    return out;
}

// Columns in the order CaseList::append reads them.
constexpr const char* kColumns =
    "id, request_id, title, contract_type, counterparty, requester_name, requester_dept, status, eta_mode, eta_date, "
    "eta_relative_days, has_unread_upload, created_at, updated_at";

// ---- search ------------------------------------------------------------------

constexpr const char* kSearchedColumns[] = {"request_id", "title", "counterparty", "note", "requester_dept",
                                            "requester_name"};

size_t char_count(std::string_view utf8) {
    size_t n = 0;
    for (unsigned char ch : utf8) n += (ch & 0xC0) != 0x80;
    return n;
}

// One word as a phrase of the full-text query: in double quotes, a quote in
// it doubled, so that no character acts as an operator.
std::string fts_phrase(const std::string& word) {
    std::string out = "\"";
    for (char ch : word) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

// A substring pattern for LIKE with its wildcards taken literally.
std::string like_pattern(const std::string& word) {
    std::string out = "%";
    for (char ch : word) {
        if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "%";
}

// Every word must stand in one of the searched columns. Words of three
// characters and more are looked up in the full-text index, whose pieces are
// three characters long; shorter words, and every word where the index is
// missing, are matched by a scan.
void add_search(Conditions& where, const std::string& text, bool indexed) {
    std::string match;
    for (const std::string& word : search_words(text)) {
        if (indexed && char_count(word) >= 3) {
            match += (match.empty() ? "" : " AND ") + fts_phrase(word);
            continue;
        }
        std::string any;
        std::vector<Conditions::Value> values;
        for (const char* column : kSearchedColumns) {
            any += std::string(any.empty() ? "(" : " OR ") + column + " LIKE ? ESCAPE '\\'";
            values.emplace_back(like_pattern(word));
        }
        where.add(any + ")", std::move(values));
    }
    if (!match.empty())
        where.add(std::string("id IN (SELECT rowid FROM ") + CASE_SEARCH_INDEX + " WHERE " + CASE_SEARCH_INDEX +
                      " MATCH ?)",
                  {match});
}

// ---- order ------------------------------------------------------------------

// What the lists order by: the change time (one that cannot be read sorts
// last), then the row id, both newest first.
struct ChangeKey {
    bool has_time;
    long long seconds;
    int micros;
    std::int64_t id;
    std::uint32_t index;  // where the row was read
};

ChangeKey change_key(const std::optional<DateTime>& t, std::int64_t id, std::uint32_t index) {
    return {t.has_value(), t ? t->to_epoch_seconds() : 0, t ? t->microsecond : 0, id, index};
}

void newest_first(std::vector<ChangeKey>& keys) {
    std::sort(keys.begin(), keys.end(), [](const ChangeKey& a, const ChangeKey& b) {
        return std::tie(a.has_time, a.seconds, a.micros, a.id) > std::tie(b.has_time, b.seconds, b.micros, b.id);
    });
}

// Who may see a case: sensitive cases only with the legal flag, and the
// session's visibility.
void add_access(Conditions& where, bool is_legal) {
    if (!is_legal) where.add("is_sensitive = ?", {std::int64_t{0}});
    CaseVisibility visibility = case_visibility_condition();
    if (!visibility.sql.empty())
        where.add(visibility.sql, std::vector<Conditions::Value>(visibility.values.begin(), visibility.values.end()));
}

// The conditions of a list read, the search included. The overdue filter is
// narrowed here to fixed dates before today by their text; the caller still
// drops a stored text that is no date.
Conditions conditions_of(Connection& c, const CaseListQuery& q, const Date& today) {
    Conditions where;
    if (!q.statuses.empty()) {
        std::vector<Conditions::Value> values(q.statuses.begin(), q.statuses.end());
        where.add("status IN (" + placeholders(q.statuses.size()) + ")", std::move(values));
    }
    // Two ranges of the status index rather than "<>", so the few open cases
    // are read from the index instead of by a walk over every case.
    if (q.not_completed) where.add("(status < ? OR status > ?)", {Status::COMPLETED, Status::COMPLETED});
    if (q.overdue) where.add("eta_mode = ? AND eta_date > ? AND eta_date < ?", {std::string("fixed"), std::string(), today.iso()});
    if (q.unread) where.add("has_unread_upload = ?", {std::int64_t{1}});
    if (q.approver_returned) {
        HistoryCondition returned = approver_returned_condition("requests.request_id");
        where.add(std::move(returned.sql), std::vector<Conditions::Value>(returned.values.begin(), returned.values.end()));
    }
    if (q.requester_name) where.add("requester_name = ?", {*q.requester_name});
    add_access(where, q.is_legal);
    if (!search_words(q.search).empty()) add_search(where, q.search, c.table_exists(CASE_SEARCH_INDEX));
    return where;
}

}  // namespace

std::vector<std::string> search_words(const std::string& text) {
    static const std::string ideographic_space = "\xE3\x80\x80";
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
    };
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 3, ideographic_space) == 0) {
            flush();
            i += 3;
        } else if (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == '\f' ||
                   text[i] == '\v') {
            flush();
            ++i;
        } else {
            word += text[i++];
        }
    }
    flush();
    return words;
}

// ---- the list ------------------------------------------------------------------

// The texts of a stored case and of a row, pair by pair.
template <class To, class From, class F>
void each_text(To& to, const From& from, F&& f) {
    f(to.request_id, from.request_id);
    f(to.title, from.title);
    f(to.contract_type, from.contract_type);
    f(to.counterparty, from.counterparty);
    f(to.requester_name, from.requester_name);
    f(to.requester_dept, from.requester_dept);
    f(to.status, from.status);
    f(to.eta_mode, from.eta_mode);
}

CaseListRow CaseList::row_at(std::uint32_t i) const {
    const Stored& s = stored_[i];
    CaseListRow r;
    static_cast<CaseListValues&>(r) = s;
    each_text(r, s, [&](std::string_view& out, const Text& in) { out = view(in); });
    return r;
}

std::vector<std::string> CaseList::request_ids() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (std::uint32_t i : order_) out.emplace_back(view(stored_[i].request_id));
    return out;
}

CaseList::Text CaseList::add_text(std::string_view v) {
    Text ref{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(v.size())};
    text_.append(v);
    return ref;
}

void CaseList::push_back(const CaseListRow& r) {
    Stored s;
    static_cast<CaseListValues&>(s) = r;
    each_text(s, r, [&](Text& out, std::string_view in) { out = add_text(in); });
    order_.push_back(static_cast<std::uint32_t>(stored_.size()));
    stored_.push_back(s);
}

void CaseList::append(const Statement& st) {
    sqlite3_stmt* h = st.handle();
    // A NULL text reads as the record's default.
    auto text = [&](int column, std::string_view fallback = {}) {
        const unsigned char* t = sqlite3_column_text(h, column);
        return add_text(t ? std::string_view(reinterpret_cast<const char*>(t),
                                             static_cast<size_t>(sqlite3_column_bytes(h, column)))
                          : fallback);
    };
    Stored s;
    s.id = sqlite3_column_int64(h, 0);
    s.request_id = text(1);
    s.title = text(2);
    s.contract_type = text(3);
    s.counterparty = text(4);
    s.requester_name = text(5);
    s.requester_dept = text(6);
    s.status = text(7, Status::RECEIVED);
    s.eta_mode = text(8, "fixed");
    s.eta_date = read_date_column(st, 9);
    if (sqlite3_column_type(h, 10) != SQLITE_NULL) s.eta_relative_days = sqlite3_column_int(h, 10);
    s.has_unread_upload = sqlite3_column_int64(h, 11) != 0;
    s.created_on = read_date_column(st, 12);
    s.updated_at = read_datetime_column(st, 13);
    order_.push_back(static_cast<std::uint32_t>(stored_.size()));
    stored_.push_back(s);
}

void CaseList::drop_last() {
    text_.resize(stored_.back().request_id.offset);
    order_.pop_back();
    stored_.pop_back();
}

// Sorted here rather than by SQL: reading the table in its own order and
// sorting an index of the rows costs less than visiting the rows in the order
// of the time index, one lookup per case. The order itself is the one every
// list read shares (newest_first).
void CaseList::sort_newest_first() {
    std::vector<ChangeKey> keys;
    keys.reserve(stored_.size());
    for (std::uint32_t i = 0; i < stored_.size(); ++i) keys.push_back(change_key(stored_[i].updated_at, stored_[i].id, i));
    newest_first(keys);
    for (size_t i = 0; i < keys.size(); ++i) order_[i] = keys[i].index;
}

// ---- the read ------------------------------------------------------------------

CaseListQuery query_for_filter(const std::string& code, bool is_legal, const std::string& mine_name) {
    CaseListQuery q;
    q.is_legal = is_legal;
    if (code == ListFilter::ACTIVE) {
        q.not_completed = true;
    } else if (code == ListFilter::MINE) {
        q.requester_name = mine_name;
    } else if (code == ListFilter::OVERDUE) {
        q.overdue = true;
        q.not_completed = true;
    } else if (code == ListFilter::UNREAD) {
        q.unread = true;
    } else if (code == ListFilter::REQUESTER_ACTION) {
        q.statuses = {Status::REQUESTER_WAITING, Status::LEGAL_QUESTION};
    } else if (code == ListFilter::LEGAL_WORK) {
        q.statuses = {Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW};
    } else if (code == ListFilter::APPROVER_RETURNED) {
        q.approver_returned = true;
        q.not_completed = true;
    } else if (std::find(Status::ALL().begin(), Status::ALL().end(), code) != Status::ALL().end()) {
        q.statuses = {code};
    }
    return q;
}

CaseList list_cases(const AppConfig& cfg, const CaseListQuery& q) {
    const Date today = clock::today();
    return readonly(cfg, [&](Connection& c) {
        const Conditions where = conditions_of(c, q, today);
        const std::string sql = std::string("SELECT ") + kColumns + " FROM requests" + where.where();
        CaseList list;
        // Room for every case up front when every case is listed: SQLite
        // counts a table without reading its rows.
        if (where.empty()) {
            auto n = static_cast<size_t>(c.query_int("SELECT COUNT(*) FROM requests").value_or(0));
            list.stored_.reserve(n);
            list.order_.reserve(n);
            list.text_.reserve(n * 160);
        }
        Statement st = c.prepare(sql);
        where.bind(st);
        while (st.step()) {
            list.append(st);
            // The deadline as the lists judge it: a stored text that is no
            // date is no deadline, whatever its text compares as.
            if (q.overdue && !list[list.size() - 1].is_overdue(today)) list.drop_last();
        }
        list.sort_newest_first();
        return list;
    });
}

std::vector<std::int64_t> list_case_ids(const AppConfig& cfg, const CaseListQuery& q) {
    const Date today = clock::today();
    return readonly(cfg, [&](Connection& c) {
        const Conditions where = conditions_of(c, q, today);
        // Without conditions the time index holds both columns: the read
        // never touches the cases' records.
        std::string sql = "SELECT id, updated_at";
        if (q.overdue) sql += ", eta_mode, eta_date";
        Statement st = c.prepare(sql + " FROM requests" + where.where());
        where.bind(st);
        std::vector<ChangeKey> keys;
        while (st.step()) {
            if (q.overdue) {
                const unsigned char* mode = sqlite3_column_text(st.handle(), 2);
                const std::string_view eta_mode = mode ? reinterpret_cast<const char*>(mode) : "fixed";
                if (!is_overdue_deadline(eta_mode, read_date_column(st, 3), today)) continue;
            }
            keys.push_back(change_key(read_datetime_column(st, 1), sqlite3_column_int64(st.handle(), 0), 0));
        }
        newest_first(keys);
        std::vector<std::int64_t> ids;
        ids.reserve(keys.size());
        for (const ChangeKey& k : keys) ids.push_back(k.id);
        return ids;
    });
}

CaseList list_cases_by_id(const AppConfig& cfg, bool is_legal, const std::vector<std::int64_t>& ids) {
    // Bound in slices well under SQLite's limit of variables.
    constexpr size_t kSlice = 500;
    return readonly(cfg, [&](Connection& c) {
        Conditions access;
        add_access(access, is_legal);
        CaseList found;
        found.stored_.reserve(ids.size());
        found.order_.reserve(ids.size());
        found.text_.reserve(ids.size() * 160);
        // The ids asked for in ascending order: both reads below meet the
        // rows in that order.
        std::vector<std::int64_t> sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        // For a large share of the table one pass over it costs less than a
        // lookup per id.
        const bool scan = sorted.size() > 4 * kSlice &&
                          sorted.size() * 4 > static_cast<size_t>(c.query_int("SELECT COUNT(*) FROM requests").value_or(0));
        if (scan) {
            Statement st = c.prepare(std::string("SELECT ") + kColumns + " FROM requests" + access.where() + " ORDER BY id");
            access.bind(st);
            auto next = sorted.begin();
            while (st.step() && next != sorted.end()) {
                const std::int64_t id = sqlite3_column_int64(st.handle(), 0);
                next = std::lower_bound(next, sorted.end(), id);
                if (next != sorted.end() && *next == id) found.append(st);
            }
        }
        for (size_t from = 0; !scan && from < sorted.size(); from += kSlice) {
            const size_t n = std::min(kSlice, sorted.size() - from);
            Conditions where = access;
            where.add("id IN (" + placeholders(n) + ")",
                      std::vector<Conditions::Value>(sorted.begin() + static_cast<std::ptrdiff_t>(from),
                                                     sorted.begin() + static_cast<std::ptrdiff_t>(from + n)));
            Statement st = c.prepare(std::string("SELECT ") + kColumns + " FROM requests" + where.where() + " ORDER BY id");
            where.bind(st);
            while (st.step()) found.append(st);
        }
        // The rows stand in id order; the list takes the order asked for, an
        // id asked twice listed twice.
        auto id_less = [&](std::uint32_t i, std::int64_t id) { return found.stored_[i].id < id; };
        std::vector<std::uint32_t> by_id(found.order_);
        found.order_.clear();
        for (std::int64_t id : ids) {
            auto it = std::lower_bound(by_id.begin(), by_id.end(), id, id_less);
            if (it != by_id.end() && found.stored_[*it].id == id) found.order_.push_back(*it);
        }
        return found;
    });
}

}  // namespace talvern
