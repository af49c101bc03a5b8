// Opening the case's files and folder from the detail screen.
#include "core/access/auth.h"
#include "core/access/auth_repository.h"
#include "core/access/auth_service.h"
#include "core/foundation/log.h"
#include "core/services/folder_manager.h"
#include "ui/detail/detail_frame.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"

#include <QFileInfo>

namespace talvern::ui {

namespace {
const Logger log_files("ui.detail_frame");
}

// The actor is whoever the auth layer reports as signed in at the moment of the call, not a value
// the frame keeps.
std::string DetailFrame::actor() const { return get_current_user(); }

void DetailFrame::record_auth_event(const std::string& event_type, const nlohmann::ordered_json& detail) {
    const auto& session = get_current_session();
    // With no session, no audit row is written and nothing is reported.
    if (!session) return;
    try {
        AuthAuditRepo::log_simple(cfg(), session->user_id, event_type, detail);
    } catch (const std::exception& e) {
        // A failed audit write is logged as a warning and swallowed, so the action that led to it
        // still stands.
        log_files.exception_at(LogLevel::Warning, e, "認証監査ログ記録に失敗しました: %s", event_type.c_str());
    }
}

void DetailFrame::open_file(const FileRecord& file) {
    const QString path = QString::fromStdString(file.stored_path);
    QString error;
    // A view without a request gives an empty folder, and the in-case check below judges the path
    // against that.
    const std::string folder = view_.request ? view_.request->folder_path : std::string();
    // The checks run in order and stop at the first failure: the path must name an existing
    // regular file, lie inside the case folder for its area, and open in the default application.
    // Each failure sets its own message.
    if (file.stored_path.empty() || !QFileInfo(path).isFile())
        error = "ファイルが見つかりません: " + path;
    else if (!is_stored_in_case(cfg(), folder, file.area, file.stored_path))
        error = "案件フォルダの外のファイルは開けません: " + path;
    else if (!dialogs::open_path(path))
        error = "既定のアプリケーションで開けませんでした: " + path;
    // On any failure the user sees the error and no FILE_OPENED event is recorded.
    if (!error.isEmpty()) {
        log_files.warning("ファイルを開けませんでした: %s", error.toStdString().c_str());
        dialogs::show_error(app_, "ファイルを開けませんでした。\n" + error);
        return;
    }
    record_auth_event(AuthEvent::FILE_OPENED,
                      {{"request_id", view_.request_id}, {"filename", file.stored_name}, {"role", view_.detail_role}});
}

void DetailFrame::open_case_folder() {
    try {
        open_folder_in_explorer(view_.request ? view_.request->folder_path : std::string());
    } catch (const std::exception& e) {
        // The exception's text is shown as UTF-8; nothing is logged or audited for a folder.
        dialogs::show_error(app_, QString::fromUtf8(e.what()));
    }
}

}  // namespace talvern::ui
