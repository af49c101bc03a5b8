#pragma once
// The case detail screen: one case read and worked in one of four roles
// ("sales", "legal", "legal_manager", "approver"). A horizontal paned window
// holds the scrolling workspace on the left (header row, then the sections)
// and the context panel on the right. The screen is rebuilt, not updated:
// every write ends with show_again() or go_home().
//
// How a section is added:
//   1. Write a class derived from DetailSection (detail_section.h) in a file
//      of its own under ui/detail/; its load(const CaseView&) fills it from
//      the loaded case. Give widgets object names so tests find them.
//   2. In detail_sections.cpp, return it from make_detail_section for its
//      DetailSectionId. The context panel comes from make_context_panel.
//   3. Order and conditions are already set in section_plan.cpp for every
//      section; a section never decides itself whether it is shown.
// A section reaches the screen's operations through the public members
// below (change_status for the decision, set_legal_return_handler for the
// return form, ...), never through other screens.
#include "core/cases/models.h"
#include "core/services/status_change.h"
#include "ui/detail/case_view.h"
#include "ui/detail/section_plan.h"
#include "ui/shell/screen.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QScrollArea;
class QSplitter;
class QVBoxLayout;

namespace talvern::ui {

class DetailSection;

class DetailFrame : public Screen {
    Q_OBJECT
public:
    DetailFrame(App* app, const std::string& request_id, const std::optional<std::string>& detail_role = std::nullopt,
                QWidget* parent = nullptr);

    const CaseView& view() const { return view_; }
    std::shared_ptr<const CaseView> shared_view() const { return shared_view_; }
    const std::string& detail_role() const { return view_.detail_role; }
    const AppConfig& cfg() const;
    App* app() const { return app_; }
    // The section built for an id, or nullptr (not shown, or not built yet).
    DetailSection* section(DetailSectionId id) const;
    // The sash's position was set (once, when first shown wide enough).
    bool sash_placed() const { return sash_placed_; }
    QSplitter* paned() const { return paned_; }

    // ---- operations the sections use ----
    // Builds the screen again from fresh data, in the same detail role.
    void show_again();
    void go_home();
    // "完了" (or "警告" with the warning) for a committed write, then the case
    // again or home; after a sign-out in the box, nothing.
    void report_done(const QString& done, const std::string& warning, bool then_home);
    // Opens a stored file in its default application; FILE_OPENED when signed in.
    void open_file(const FileRecord& file);
    void open_case_folder();
    // "+ 資料を追加する": the additional upload into 00_Request.
    void add_files();
    // The status change: with a target, that target and `comment`; without,
    // the status change section's combo and comment field. True when the
    // change was committed (the screen may be gone by then).
    // `on_stored` is called once the change is stored, before any box.
    bool change_status(const std::optional<std::string>& target = std::nullopt, const std::string& comment = {},
                       const StatusChangeStored& on_stored = {});
    // The return form registers the legal return here; "営業へ差戻し" runs it.
    void set_legal_return_handler(std::function<void()> handler) { legal_return_ = std::move(handler); }
    void return_to_sales();
    // An auth audit event of the signed-in user in a write scope of its own;
    // nothing without a session, and a failure is only logged.
    void record_auth_event(const std::string& event_type, const nlohmann::ordered_json& detail);
    // The acting user's name as case rows store it.
    std::string actor() const;

protected:
    // Places the sash once the paned window is first shown wide enough (at
    // the resize that comes with its first showing).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_not_found(const QString& message);
    void build_workspace();
    QWidget* build_header(QWidget* parent);
    void place_sash_once();
    void run_integrity_check();
    void clear_unread_flag();
    // The case's "90_Log" after a status change: meta snapshot; at completion
    // the final snapshot (once) and the checklist text.
    void write_status_snapshots(const std::string& new_status);

    // Shared with the tables that show parts of it (they may outlive the
    // frame's own members while its children are taken down).
    std::shared_ptr<CaseView> shared_view_ = std::make_shared<CaseView>();
    CaseView& view_ = *shared_view_;
    QSplitter* paned_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    std::map<DetailSectionId, DetailSection*> sections_;
    std::function<void()> legal_return_;
    bool sash_placed_ = false;
};

}  // namespace talvern::ui
