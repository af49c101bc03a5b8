#pragma once
// Cases with their history and files written straight into a site's case
// tables, for the audit analysis and the audit screens' tests.
#include "core/cases/repository.h"
#include "core/foundation/clock.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"

#include <optional>
#include <string>
#include <vector>

namespace talvern::testing {

class AuditCases {
public:
    explicit AuditCases(const AppConfig& cfg) : cfg_(cfg) {}

    void add_case(const std::string& id, const std::string& status, const std::string& dept = "営業一部",
                  const std::string& requester = "sato", const std::optional<std::string>& bottleneck = std::nullopt,
                  const std::string& type = "nda", const std::string& updated = "2026-03-01 09:00:00") const {
        Request r;
        r.request_id = id;
        r.title = "件名 " + id;
        r.contract_type = type;
        r.requester_name = requester;
        r.requester_dept = dept;
        r.status = status;
        if (bottleneck) r.bottleneck_start = DateTime::parse(*bottleneck);
        with_retry(cfg_, [&](Connection& c) {
            RequestRepo::insert(c, r);
            c.execute("UPDATE requests SET updated_at = ? WHERE request_id = ?", updated, id);
        });
    }
    void hist(const std::string& id, const std::string& from, const std::string& to, const std::string& at,
              const std::string& by = "legal1", const std::string& comment = "") const {
        with_retry(cfg_, [&](Connection& c) {
            c.execute("INSERT INTO status_history (request_id, old_status, new_status, changed_by, comment, changed_at) "
                      "VALUES (?, ?, ?, ?, ?, ?)",
                      id, from.empty() ? std::optional<std::string>() : std::optional<std::string>(from), to, by, comment, at);
        });
    }
    // A case that moved along the given statuses, one a day, starting with registration.
    void path(const std::string& id, const std::vector<std::string>& statuses, int first_day = 1) const {
        std::string prev;
        int day = first_day;
        for (const auto& s : statuses) {
            hist(id, prev, s, strfmt("2026-03-%02d 10:00:00", day++));
            prev = s;
        }
    }
    void file(const std::string& id, const std::string& kind, int version, const std::string& name,
              const std::string& at = "2026-03-01 09:30:00") const {
        with_retry(cfg_, [&](Connection& c) {
            c.execute("INSERT INTO files (request_id, original_name, stored_name, stored_path, area, kind, version, "
                      "uploaded_by, uploaded_at) VALUES (?, ?, ?, ?, '00_Request', ?, ?, 'sato', ?)",
                      id, name, name, "/x/" + name, kind, version, at);
        });
    }

private:
    const AppConfig& cfg_;
};

}  // namespace talvern::testing
