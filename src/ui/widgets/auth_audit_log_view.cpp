#include "ui/widgets/auth_audit_log_view.h"

#include "core/access/auth_models.h"
#include "core/foundation/log.h"
#include "ui/shell/dialogs.h"
#include "ui/widgets/text_table.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvern::ui {

namespace {
const Logger log_view("ui.auth_audit_log_view");

QString qs(const std::string& s) { return QString::fromStdString(s); }

constexpr const char* ALL_EVENTS = "(すべて)";
}  // namespace

AuthAuditLogView::AuthAuditLogView(QWidget* parent, ConfigPtr cfg, int visible_rows, int detail_width)
    : QWidget(parent), cfg_(std::move(cfg)) {
    setObjectName("AuthAuditLogView");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto* filters = new QHBoxLayout();
    column->addLayout(filters);
    auto entry = [this](const char* name, int chars) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setFixedWidth(width_for_chars(e, chars));
        return e;
    };
    filters->addWidget(new QLabel("期間:", this));
    from_ = entry("audit_from", 12);
    from_->setPlaceholderText("YYYY-MM-DD");
    filters->addWidget(from_);
    filters->addWidget(new QLabel("〜", this));
    to_ = entry("audit_to", 12);
    to_->setPlaceholderText("YYYY-MM-DD");
    filters->addWidget(to_);
    filters->addSpacing(12);
    filters->addWidget(new QLabel("種別:", this));
    event_ = new QComboBox(this);
    event_->setObjectName("audit_event");
    event_->setEditable(false);
    event_->addItem(ALL_EVENTS, QString());
    for (const auto& code : auth_events_by_code()) event_->addItem(qs(AuthEvent::label(code)), qs(code));
    event_->setMinimumWidth(width_for_chars(event_, 18));
    filters->addWidget(event_);
    filters->addSpacing(12);
    filters->addWidget(new QLabel("ユーザー:", this));
    user_ = entry("audit_user", 12);
    filters->addWidget(user_);
    auto* search_button = new QPushButton("検索", this);
    search_button->setObjectName("audit_search");
    connect(search_button, &QPushButton::clicked, this, &AuthAuditLogView::search);
    filters->addWidget(search_button);
    auto* reset_button = new QPushButton("リセット", this);
    reset_button->setObjectName("audit_reset");
    connect(reset_button, &QPushButton::clicked, this, &AuthAuditLogView::reset);
    filters->addWidget(reset_button);
    filters->addStretch(1);
    for (QLineEdit* e : {from_, to_, user_}) connect(e, &QLineEdit::returnPressed, this, &AuthAuditLogView::search);

    table_ = new TextTable(this, {"日時", "イベント", "ログインID", "ユーザー名", "詳細"}, {140, 140, 100, 100, detail_width},
                           visible_rows);
    table_->setObjectName("audit_table");
    column->addWidget(table_, 1);
}

AuthAuditFilter AuthAuditLogView::filter() const {
    AuthAuditFilter f;
    f.date_from = from_->text().toStdString();
    f.date_to = to_->text().toStdString();
    f.event_type = event_->currentData().toString().toStdString();
    f.user_text = user_->text().toStdString();
    return f;
}

void AuthAuditLogView::search() {
    std::vector<AuthAuditRow> found;
    try {
        found = search_auth_audit(*cfg_, filter());
    } catch (const std::exception& e) {
        log_view.exception(e, "認証監査ログ検索エラー");
        table_->set_rows({});
        dialogs::show_error(this, QString::fromUtf8("認証監査ログの検索に失敗しました。\n") + QString::fromUtf8(e.what()));
        return;
    }
    std::vector<QStringList> rows;
    rows.reserve(found.size());
    for (const auto& r : found)
        rows.push_back({qs(r.time_text), qs(r.event_label), qs(r.login_id), qs(r.display_name), qs(r.detail_json)});
    table_->set_rows(std::move(rows));
}

void AuthAuditLogView::reset() {
    from_->clear();
    to_->clear();
    user_->clear();
    event_->setCurrentIndex(0);
    search();
}

}  // namespace talvern::ui
