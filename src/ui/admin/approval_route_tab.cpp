/*
 * Edits the stored approval route through three radio groups, an approver combo box and a check
 * box, each radio kept in a map from its code to its button. load reads the settings and the
 * active approvers and sets every control with the coupling rules held off, then runs the rules
 * once; the groups' toggle signals run them again on each later change of mode or flow. save
 * refuses while the last load failed, checks the form with approval_settings_problems, stores it
 * along with the route as read, and reloads.
 */
#include "ui/admin/approval_route_tab.h"

#include "core/access/admin_service.h"
#include "core/access/auth_repository.h"
#include "core/foundation/log.h"
#include "ui/admin/admin_frame.h"
#include "ui/admin/user_edit_dialog.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/theme.h"
#include "ui/widgets/guarded_save.h"
#include "ui/widgets/keyed_text_table.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace talvern::ui {

namespace {
const Logger log_route("ui.admin.approval_route");
// Shown on the error line by load after a failed read and by save while loaded_ is false.
constexpr const char* NOT_LOADED = "承認経路設定を読み込めなかったため保存できません。「リセット」で読み込み直してください。";
QString qs(const std::string& s) { return QString::fromStdString(s); }

// The flows each mode allows, in the order of their codes (the first is the
// one a mode change falls back to).
std::vector<std::string> allowed_flows(const std::string& mode) {
    // SINGLE_LEGAL allows MANAGER_ONLY and NO_APPROVAL; every other mode, STANDARD included,
    // allows FULL and SKIP_MANAGER.
    if (mode == OperationMode::SINGLE_LEGAL) return {ApprovalFlowType::MANAGER_ONLY, ApprovalFlowType::NO_APPROVAL};
    return {ApprovalFlowType::FULL, ApprovalFlowType::SKIP_MANAGER};
}

// Makes a bare box whose vertical layout has no margins; the layout comes back through the out
// parameter for the caller to fill.
QWidget* column_of(QWidget* parent, QVBoxLayout** layout) {
    auto* box = new QWidget(parent);
    *layout = new QVBoxLayout(box);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(2);
    return box;
}
}  // namespace

ApprovalRouteTab::ApprovalRouteTab(QWidget* parent, App* app) : QWidget(parent), app_(app) {
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel("承認経路設定", this);
    title->setObjectName("route_title");
    title->setFont(theme::font(12, true));
    column->addWidget(title);
    auto* form = new QFormLayout();
    form->setLabelAlignment(Qt::AlignLeft);
    column->addLayout(form);

    QVBoxLayout* modes = nullptr;
    QWidget* mode_box = column_of(this, &modes);
    mode_group_ = new QButtonGroup(this);
    modes->addWidget(add_choice(mode_group_, mode_, "mode_", OperationMode::STANDARD, "分業運用（法務担当 + 法務責任者）"));
    modes->addWidget(add_choice(mode_group_, mode_, "mode_", OperationMode::SINGLE_LEGAL, "一人法務（法務責任者のみ）"));
    form->addRow("運用モード:", mode_box);

    QVBoxLayout* flows = nullptr;
    QWidget* flow_box = column_of(this, &flows);
    flow_group_ = new QButtonGroup(this);
    flows->addWidget(
        add_choice(flow_group_, flow_, "flow_", ApprovalFlowType::FULL, "法務担当 → 法務責任者 → 決裁者（標準）"));
    flows->addWidget(add_choice(flow_group_, flow_, "flow_", ApprovalFlowType::SKIP_MANAGER,
                                "法務担当 → 決裁者（法務責任者スキップ）"));
    flows->addWidget(add_choice(flow_group_, flow_, "flow_", ApprovalFlowType::MANAGER_ONLY,
                                "法務責任者 → 決裁者（一人法務向け）"));
    flows->addWidget(
        add_choice(flow_group_, flow_, "flow_", ApprovalFlowType::NO_APPROVAL, "決裁者なし（法務責任者で完結）"));
    form->addRow("承認フロー:", flow_box);

    QVBoxLayout* assigns = nullptr;
    QWidget* assign_box = column_of(this, &assigns);
    assign_group_ = new QButtonGroup(this);
    assigns->addWidget(add_choice(assign_group_, assign_, "assign_", ApproverAssignMode::MANUAL,
                                  "手動選択（法務責任者が回付時に指定）"));
    auto* fixed_row = new QHBoxLayout();
    fixed_row->addWidget(add_choice(assign_group_, assign_, "assign_", ApproverAssignMode::FIXED, "固定:"));
    approver_ = new QComboBox(this);
    approver_->setObjectName("route_approver");
    approver_->setEditable(false);
    approver_->setMinimumWidth(width_for_chars(approver_, 20));
    fixed_row->addWidget(approver_);
    fixed_row->addStretch(1);
    assigns->addLayout(fixed_row);
    form->addRow("決裁回付先:", assign_box);

    require_manager_ = new QCheckBox("法務責任者の承認を必須とする（内部統制）", this);
    require_manager_->setObjectName("route_require_manager");
    form->addRow(QString(), require_manager_);

    error_ = new QLabel(this);
    error_->setObjectName("route_error");
    error_->setStyleSheet("color: red;");
    error_->setWordWrap(true);
    error_->setMaximumWidth(500);
    column->addWidget(error_);
    updated_ = new QLabel(this);
    updated_->setObjectName("route_updated");
    updated_->setStyleSheet("color: grey;");
    column->addWidget(updated_);

    auto* buttons = new QHBoxLayout();
    column->addLayout(buttons);
    add_tool_button(this, buttons, "保存", "route_save", [this] { save(); });
    add_tool_button(this, buttons, "リセット", "route_reset", [this] { load(); });
    buttons->addStretch(1);
    column->addStretch(1);

    // buttonToggled fires for the button that goes off as well as the one that comes on; reacting
    // only to the latter runs the rules once per change.
    connect(mode_group_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
        if (on) apply_coupling();
    });
    connect(flow_group_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
        if (on) apply_coupling();
    });
}

QRadioButton* ApprovalRouteTab::add_choice(QButtonGroup* group, std::map<std::string, QRadioButton*>& buttons,
                                           const char* prefix, const std::string& code, const char* text) {
    auto* b = new QRadioButton(QString::fromUtf8(text), this);
    // The object name is the prefix followed by the code; the map entry under the same code is how
    // chosen and load find the button.
    b->setObjectName(qs(prefix + code));
    group->addButton(b);
    buttons[code] = b;
    return b;
}

// Returns the code of the checked button, or an empty string when none is checked, so callers test
// for no choice with empty().
std::string ApprovalRouteTab::chosen(const std::map<std::string, QRadioButton*>& buttons) {
    for (const auto& [code, b] : buttons)
        if (b->isChecked()) return code;
    return {};
}

QString ApprovalRouteTab::error_text() const { return error_->text(); }

void ApprovalRouteTab::load() {
    const AppConfig& cfg = app_->cfg();
    ApprovalSettings s;
    // Cleared before reading, so a failed read leaves save blocked until a later load succeeds.
    loaded_ = false;
    try {
        shown_.row = ApprovalSettingsRepo::read(cfg);
        // With no stored row the defaults of ApprovalSettings fill the form, and the read still
        // counts as loaded.
        s = shown_.row.value_or(ApprovalSettings{});
        loaded_ = true;
    } catch (const std::exception& e) {
        report_load_failure(this, log_route, "承認経路設定", e);
    }
    std::vector<User> approvers;
    std::optional<User> updater;
    // A failure here is reported but leaves loaded_ as it is: the form then shows no approvers and
    // no updater name.
    try {
        approvers = UserRepo::list_active_with_role(cfg, RoleCode::APPROVER);
        if (s.updated_by) updater = UserRepo::get_by_id(cfg, *s.updated_by);
    } catch (const std::exception& e) {
        report_load_failure(this, log_route, "承認経路設定", e);
    }
    coupling_ = true;  // the rules run once, after everything is set
    for (auto* group : {mode_group_, flow_group_, assign_group_}) {
        // An exclusive group keeps its checked button from being unchecked, so exclusivity is
        // switched off to clear every button and switched back on after.
        group->setExclusive(false);
        for (auto* b : group->buttons()) b->setChecked(false);
        group->setExclusive(true);
    }
    // A code with no button, the empty one included, leaves that group with nothing checked.
    if (auto it = mode_.find(s.operation_mode); it != mode_.end()) it->second->setChecked(true);
    if (auto it = flow_.find(s.approval_flow_type); it != flow_.end()) it->second->setChecked(true);
    if (auto it = assign_.find(s.approver_assign_mode); it != assign_.end()) it->second->setChecked(true);
    require_manager_->setChecked(s.require_legal_manager);
    error_->clear();
    approver_->clear();
    for (const auto& a : approvers)
        approver_->addItem(qs(a.display_name + " (" + a.login_id + ")"), QVariant::fromValue<qint64>(a.id));
    // findData gives -1 when there is no default approver or the default is not among the active
    // ones; the first approver is then chosen, or none when the list is empty. Example: default id
    // 7 among approvers with ids 3 and 5 gives index 0.
    int index = s.default_approver_id ? approver_->findData(QVariant::fromValue<qint64>(*s.default_approver_id)) : -1;
    approver_->setCurrentIndex(index >= 0 ? index : (approver_->count() > 0 ? 0 : -1));
    QString updated;
    if (s.updated_by) {
        // Only the first 16 characters of the seconds-precision timestamp are kept; the updater's
        // name is added when it could be read.
        updated = "最終更新: " + (s.updated_at ? qs(s.updated_at->format_seconds().substr(0, 16)) : QString());
        if (updater) updated += " (" + qs(updater->display_name) + ")";
    }
    updated_->setText(updated);
    coupling_ = false;
    // apply_coupling clears the error line, which is why the not-loaded message is set after it.
    apply_coupling();
    if (!loaded_) error_->setText(QString::fromUtf8(NOT_LOADED));
}

void ApprovalRouteTab::apply_coupling() {
    // Checking a button below fires buttonToggled, which calls back here; the flag makes those
    // inner calls return at once.
    if (coupling_) return;
    coupling_ = true;
    const std::string mode = chosen(mode_);
    if (!mode.empty()) {
        const auto allowed = allowed_flows(mode);
        for (const auto& [code, b] : flow_)
            b->setEnabled(std::find(allowed.begin(), allowed.end(), code) != allowed.end());
        // A flow outside the allowed pair, or no flow at all, is replaced by the first allowed
        // one: switching to SINGLE_LEGAL with FULL chosen checks MANAGER_ONLY.
        if (std::find(allowed.begin(), allowed.end(), chosen(flow_)) == allowed.end())
            flow_.at(allowed.front())->setChecked(true);
    }
    const std::string flow = chosen(flow_);
    const bool no_approval = flow == ApprovalFlowType::NO_APPROVAL;
    for (const auto& [code, b] : assign_) b->setEnabled(!no_approval);
    approver_->setEnabled(!no_approval);
    // With no approver there is nothing to assign, so the assignment is set to MANUAL and all its
    // controls are disabled.
    if (no_approval) assign_.at(ApproverAssignMode::MANUAL)->setChecked(true);
    const bool skip_manager = flow == ApprovalFlowType::SKIP_MANAGER;
    require_manager_->setEnabled(!skip_manager);
    // SKIP_MANAGER leaves out the legal manager, so requiring their approval is unticked and
    // locked.
    if (skip_manager) require_manager_->setChecked(false);
    error_->clear();
    coupling_ = false;
}

ApprovalSettings ApprovalRouteTab::form_settings() const {
    ApprovalSettings s;
    s.operation_mode = chosen(mode_);
    s.approval_flow_type = chosen(flow_);
    s.approver_assign_mode = chosen(assign_);
    // A default approver is kept only for FIXED with an entry chosen in the combo box; any other
    // case stores none.
    s.default_approver_id.reset();
    if (s.approver_assign_mode == ApproverAssignMode::FIXED && approver_->currentIndex() >= 0)
        s.default_approver_id = approver_->currentData().toLongLong();
    s.require_legal_manager = require_manager_->isChecked();
    return s;
}

void ApprovalRouteTab::save() {
    // What the form shows in place of a route that could not be read is not
    // the stored route: saved, it would replace it unseen.
    if (!loaded_) {
        error_->setText(QString::fromUtf8(NOT_LOADED));
        return;
    }
    error_->clear();
    const ApprovalSettings s = form_settings();
    auto problems = approval_settings_problems(s);
    if (!problems.empty()) {
        QStringList lines;
        // Each problem the check returns goes on its own line of the error text.
        for (const auto& p : problems) lines << qs(p);
        error_->setText(lines.join('\n'));
        return;
    }
    // A false result from the guarded save ends here; the save call passes the acting user and the
    // route as it was read along with the new settings.
    if (!run_guarded_save(window(), error_, log_route, "承認経路設定保存エラー",
                          [&] { save_approval_settings(app_->cfg(), s, acting_user_id(), shown_); }))
        return;
    // An idle sign-out inside the box takes the screen down with this tab.
    const QPointer<ApprovalRouteTab> self(this);
    dialogs::show_info(this, "完了", "承認経路設定を保存しました。");
    // Reloading shows what is now stored, including the new update line.
    if (self) load();
}

}  // namespace talvern::ui
