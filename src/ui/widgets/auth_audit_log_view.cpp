#include "ui/widgets/auth_audit_log_view.h"

#include "core/access/auth_audit_search.h"
#include "core/foundation/log.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/theme.h"
#include "ui/widgets/text_table.h"
#include "ui/widgets/themed_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace talvern::ui {

namespace {
const Logger log_view("auth_audit_log");

QString q(const std::string& s) { return QString::fromStdString(s); }

// An entry about `chars` characters wide.
QLineEdit* field(QWidget* parent, const char* name, int chars) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 12);
    return e;
}

QLabel* caption(QWidget* parent, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}
}  // namespace

AuthAuditLogView::AuthAuditLogView(QWidget* parent, ConfigPtr cfg, const Look& look)
    : QWidget(parent), cfg_(std::move(cfg)) {
    setObjectName("auth_audit_log_view");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 8);
    column->setSpacing(6);

    auto* filters = new QHBoxLayout();
    filters->setSpacing(4);
    filters->addWidget(caption(this, "期間:"));
    from_ = field(this, "auth_log_from", 12);
    from_->setPlaceholderText("YYYY-MM-DD");
    filters->addWidget(from_);
    filters->addWidget(caption(this, "〜"));
    to_ = field(this, "auth_log_to", 12);
    to_->setPlaceholderText("YYYY-MM-DD");
    filters->addWidget(to_);
    filters->addSpacing(8);
    filters->addWidget(caption(this, "種別:"));
    type_ = new QComboBox(this);
    type_->setObjectName("auth_log_type");
    type_->setEditable(false);
    type_->setMinimumContentsLength(18);
    type_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    for (const auto& label : auth_event_filter_labels()) type_->addItem(q(label));
    filters->addWidget(type_);
    filters->addSpacing(8);
    filters->addWidget(caption(this, "ユーザー:"));
    user_ = field(this, "auth_log_user", 12);
    filters->addWidget(user_);
    filters->addSpacing(8);
    auto* search_button = make_secondary_button(this, "検索", [this] { search(); });
    search_button->setObjectName("auth_log_search");
    filters->addWidget(search_button);
    auto* reset_button = make_secondary_button(this, "リセット", [this] { reset(); });
    reset_button->setObjectName("auth_log_reset");
    filters->addWidget(reset_button);
    filters->addStretch(1);
    column->addLayout(filters);
    for (QLineEdit* e : {from_, to_, user_}) connect(e, &QLineEdit::returnPressed, this, [this] { search(); });

    model_ = new TextTableModel({{"日時", 140, Qt::AlignLeft, "0000-00-00 00:00:00"},
                                 {"イベント", 140},
                                 {"ログインID", 100},
                                 {"ユーザー名", 100},
                                 {"詳細", look.detail_width}},
                                this);
    table_ = make_text_table(this, model_, {0, true, look.min_column_width});
    table_->setObjectName("auth_log_table");
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(table_, 1);
}

bool AuthAuditLogView::search() {
    AuthAuditFilter filter{from_->text().toStdString(), to_->text().toStdString(), type_->currentText().toStdString(),
                           user_->text().toStdString()};
    std::vector<AuthAuditRow> rows;
    try {
        rows = search_auth_audit(*cfg_, filter);
    } catch (const InvalidDateFilter& e) {
        dialogs::show_warning(this, "入力エラー", QString::fromUtf8(e.what()));
        return false;
    } catch (const std::exception& e) {
        log_view.exception_at(LogLevel::Warning, e, "認証監査ログの読み込みエラー");
        model_->set_rows({});
        dialogs::show_error(this, QString("認証監査ログの検索に失敗しました。\n") + QString::fromUtf8(e.what()));
        return false;
    }
    // The bounds as the search read them (2026/4/1 → 2026-04-01).
    from_->setText(q(*normalize_date_bound(filter.from)));
    to_->setText(q(*normalize_date_bound(filter.to)));
    std::vector<TextRow> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back({{q(r.time), q(r.event), q(r.login_id), q(r.display_name), q(r.detail)}, {}, {}});
    model_->set_rows(std::move(out));
    return true;
}

void AuthAuditLogView::reset() {
    from_->clear();
    to_->clear();
    user_->clear();
    type_->setCurrentIndex(0);
    search();
}

}  // namespace talvern::ui
