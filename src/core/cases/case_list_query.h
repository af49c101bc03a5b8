#pragma once
// The read behind the case lists and the homes: only the columns a list
// shows, for the lists' filter codes, hidden exactly as the case repository
// hides (sensitive cases without the legal flag, the session's visibility).
//
// A home with a hundred thousand visible cases re-reads them on every show,
// so this read stays narrow and compact: no note, no folder path, and the
// texts of all cases in one block instead of a string each.
#include "core/cases/models.h"
#include "core/cases/repository.h"
#include "core/foundation/config.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvern {

// Filter codes of the case lists. Any of the seven status codes is a filter
// too; any other text lists every visible case.
namespace ListFilter {
inline const std::string ALL = "__ALL__";
inline const std::string& ACTIVE = FILTER_ACTIVE;
inline const std::string MINE = "__MINE__";
inline const std::string OVERDUE = "__OVERDUE__";
inline const std::string UNREAD = "__UNREAD__";
inline const std::string REQUESTER_ACTION = "__REQUESTER_ACTION__";
inline const std::string LEGAL_WORK = "__LEGAL_WORK__";
inline const std::string APPROVER_RETURNED = "__APPROVER_RETURNED__";
}  // namespace ListFilter

struct CaseListQuery;

// The values of a listed case that are not texts.
struct CaseListValues {
    std::int64_t id = 0;  // row id
    std::optional<Date> eta_date;
    std::optional<int> eta_relative_days;
    bool has_unread_upload = false;
    std::optional<Date> created_on;  // date part of created_at
    std::optional<DateTime> updated_at;
};

// One case as the lists show it. Its texts point into the CaseList it was
// taken from and stay valid while that list lives.
struct CaseListRow : CaseListValues {
    std::string_view request_id;
    std::string_view title;
    std::string_view contract_type;
    std::string_view counterparty;
    std::string_view requester_name;
    std::string_view requester_dept;
    std::string_view status = Status::RECEIVED;
    std::string_view eta_mode = "fixed";

    bool is_overdue(const Date& today) const { return is_overdue_deadline(eta_mode, eta_date, today); }
    std::string lamp_color(const Date& today) const { return lamp_color_of(status, is_overdue(today)); }
};

// The cases of one list read, most recently changed first (the newer row
// first among equal times; a change time that cannot be read last).
class CaseList {
public:
    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    CaseListRow operator[](std::size_t i) const { return row_at(order_[i]); }
    std::vector<std::string> request_ids() const;
    // Adds a copy of the row (its texts included) at the end of the list.
    void push_back(const CaseListRow& row);

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CaseListRow;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = CaseListRow;
        const_iterator(const CaseList* list, std::size_t i) : list_(list), i_(i) {}
        CaseListRow operator*() const { return (*list_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }

    private:
        const CaseList* list_;
        std::size_t i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    friend CaseList list_cases(const AppConfig& cfg, const CaseListQuery& query);
    friend CaseList list_cases_by_id(const AppConfig& cfg, bool is_legal, const std::vector<std::int64_t>& ids);
    // Adds the current row of a statement over the list's columns.
    void append(const Statement& st);
    void drop_last();
    void sort_newest_first();

    struct Text {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    struct Stored : CaseListValues {
        Text request_id, title, contract_type, counterparty, requester_name, requester_dept, status, eta_mode;
    };
    CaseListRow row_at(std::uint32_t stored) const;
    Text add_text(std::string_view text);
    std::string_view view(const Text& t) const { return {text_.data() + t.offset, t.size}; }

    std::vector<Stored> stored_;        // in the order read
    std::vector<std::uint32_t> order_;  // list order: indexes into stored_
    std::string text_;                  // every text of every case
};

// What a list reads; the conditions are joined with AND.
struct CaseListQuery {
    bool is_legal = false;                      // false: no sensitive case
    std::vector<std::string> statuses;          // one of these; empty: any
    bool not_completed = false;
    bool overdue = false;                       // fixed deadline before today
    bool unread = false;                        // an upload legal has not opened
    bool approver_returned = false;             // once sent back by the approver
    std::optional<std::string> requester_name;  // exactly this requester
    // Words separated by blanks; a case matches when each word stands in one
    // of its request ID, title, counterparty, note, requester department or
    // requester name. Every character is plain text.
    std::string search;
};

// The words of a search text: split at blanks, the ideographic blank included.
std::vector<std::string> search_words(const std::string& text);

// The query of a filter code. `mine_name` is the name "__MINE__" matches
// against the cases' requester_name.
CaseListQuery query_for_filter(const std::string& filter_code, bool is_legal, const std::string& mine_name);

CaseList list_cases(const AppConfig& cfg, const CaseListQuery& query);

// The row ids of the cases list_cases reads, in the same order: a list with
// many cases reads these on each refresh and its rows page by page.
std::vector<std::int64_t> list_case_ids(const AppConfig& cfg, const CaseListQuery& query);

// The cases with these row ids as the lists show them, in the order given. A
// case that is gone, or that the legal flag and the session's visibility hide
// from the reader, is left out: only their presence in a filter is taken from
// the earlier read, never whether one may see them.
CaseList list_cases_by_id(const AppConfig& cfg, bool is_legal, const std::vector<std::int64_t>& ids);

}  // namespace talvern
