// The engine's entry points: one table from operation name to handler behind
// the three C functions of mirevo_api.h. Nothing escapes as a C++ exception.
#include "engine/mirevo_api.h"
#include "engine/ops.h"
#include "engine/zelvix.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

namespace mirevo {
namespace {

// configure takes the settings from the call's arguments, and the schema is then created against
// that database. The reply reports the path actually in use.
json op_init_db(const json& args) {
    configure(args);
    init_schema();
    return {{"ok", true}, {"db_path", settings().db_path}};
}

json op_migrate_db(const json& args) {
    // The settings and schema are redone only when a db_path is given. Without one, the migration
    // runs on the database already configured.
    if (args.is_object() && args.contains("db_path")) {
        Settings current;
        bool same = false;
        try {
            current = settings();
            same = current.db_path == arg_text(args, "db_path");
        } catch (const EngineFailure&) {
        }
        if (!same) {
            configure(args);
            init_schema();
        }
    }
    migrate_schema();
    return {{"ok", true}};
}

using Handler = std::function<json(const json&)>;

const std::map<std::string, Handler>& handlers() {
    // The table is a function-local static, built once on first use; C++ makes that initialization
    // thread-safe. Operation names are matched exactly.
    static const std::map<std::string, Handler> h = {
        {"init_db", op_init_db},
        {"migrate_db", op_migrate_db},
        {"build_zelvix_answers", [](const json& a) { return zelvix::build_answers(a); }},
        {"evaluate_zelvix_answers",
         [](const json& a) { return zelvix::evaluate(a.contains("answers") ? a["answers"] : json(nullptr)); }},
        {"parse_zelvix_result",
         [](const json& a) { return zelvix::parse_result(a.contains("result") ? a["result"] : json(nullptr)); }},
        {"simulate_score", op_simulate_score},
        {"calculate_confirmed_score", op_confirmed_score},
        {"load_actions", op_load_actions},
        {"get_adopted_check_ids", op_adopted_check_ids},
        {"get_action_summary", op_action_summary},
        {"list_actions_for_cases", op_actions_for_cases},
        {"declare_action", op_declare_action},
        {"review_action", op_review_action},
        {"rich_card_model", op_rich_card_model},
        {"receive_talvern_case_auto", op_receive_case},
        {"get_case", op_get_case},
        {"commit_records", op_commit_records},
        {"generate_decision_memo", op_generate_memo},
        {"finalize_decision_memo", op_finalize_memo},
        {"mark_decision_memo_stale", op_mark_memo_stale},
        {"get_latest_decision_memo", op_latest_memo},
        {"get_latest_decision_memos", op_latest_memos},
        {"_dict_to_document", op_dict_to_document},
        {"render_ringi_preview", op_render_preview},
        {"export_ringi_docx", op_export_docx},
        {"record_review_for_latest_version", op_record_review},
        {"validate_ready_for_approval", op_validate_ready},
        {"get_first_review_log", op_first_review_log},
        {"list_approval_decisions", op_list_approval_decisions},
        {"has_diff_record", op_has_diff_record},
        {"audit_bulk", op_audit_bulk},
    };
    return h;
}

char* copy_out(const std::string& s) {
    // The buffer is allocated with malloc so that mirevo_free can release it with free on the
    // caller's side. On allocation failure the result is null.
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

}  // namespace
}  // namespace mirevo

extern "C" {

MIREVO_EXPORT int mirevo_abi_version(void) { return MIREVO_ABI_VERSION; }

MIREVO_EXPORT int mirevo_call(const char* op, const char* args_json, char** out_json) {
    using mirevo::json;
    // Return codes: 2 when there is nowhere to put the reply, 0 on success, 3 when the reply could
    // not be allocated, and 1 for any failure, with {"error": message} when it could be built.
    if (!out_json) return 2;
    *out_json = nullptr;
    try {
        std::string name = op ? op : "";
        const auto& table = mirevo::handlers();
        auto it = table.find(name);
        // The operation name is checked before the arguments are parsed, so an unknown operation
        // is reported even when its arguments are malformed.
        if (it == table.end()) throw mirevo::EngineFailure("未知の操作です: " + name);
        // A null or empty argument string means {}. Parsing without exceptions marks bad JSON as
        // discarded instead of throwing, and that case is then rejected together with non-objects.
        json args = args_json && *args_json ? json::parse(args_json, nullptr, false) : json::object();
        if (args.is_discarded() || !args.is_object()) throw mirevo::EngineFailure("引数は JSON オブジェクトである必要があります");
        json result = it->second(args);
        *out_json = mirevo::copy_out(result.dump(-1, ' ', false, json::error_handler_t::replace));
        return *out_json ? 0 : 3;
    } catch (const std::exception& e) {
        json err = {{"error", std::string(e.what())}};
        *out_json = mirevo::copy_out(err.dump(-1, ' ', false, json::error_handler_t::replace));
        return 1;
    } catch (...) {
        *out_json = mirevo::copy_out("{\"error\":\"unknown failure\"}");
        return 1;
    }
}

MIREVO_EXPORT void mirevo_free(char* p) { std::free(p); }
}
