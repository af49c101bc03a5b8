#include "core/access/setup_record.h"

#include "core/access/auth_models.h"
#include "core/access/auth_repository.h"
#include "core/foundation/log.h"

#include <nlohmann/json.hpp>

namespace talvern {

namespace {
const Logger log_setup_record("setup_record");
}

std::string setup_company_name(const AppConfig& cfg) noexcept {
    try {
        // A later setup (after every administrator was lost) may leave the
        // field empty; the name typed before still stands then.
        for (const auto& entry : AuthAuditRepo::list_by_event(cfg, AuthEvent::SETUP_COMPLETED)) {
            auto detail = nlohmann::json::parse(entry.event_detail_json, nullptr, false);
            if (!detail.is_object()) continue;
            auto it = detail.find("company");
            if (it == detail.end() || !it->is_string()) continue;
            std::string name = it->get<std::string>();
            if (!name.empty()) return name;
        }
    } catch (const std::exception& e) {
        log_setup_record.exception_at(LogLevel::Debug, e, "セットアップ時の会社名を読めません");
    }
    return {};
}

std::string shown_company_name(const AppConfig& cfg) noexcept {
    if (!cfg.company_name.empty()) return cfg.company_name;
    return setup_company_name(cfg);
}

}  // namespace talvern
