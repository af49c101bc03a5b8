/*
 * Builds the basic-information section of the case screen. load() first collects every candidate
 * field into a list of rows, each with a key, a caption, a formatted value and a flag saying
 * whether it shows. It then lays the shown rows into a two-column grid of right-aligned captions
 * and wrapped values, and appends the overdue mark when it applies. The requester's view decides
 * both which rows appear and the wrap width.
 */
#include "ui/detail/meta_section.h"

#include "core/foundation/strings.h"
#include "core/services/eta_calculator.h"
#include "ui/detail/detail_frame.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace talvern::ui {

namespace {
// Wrap width for values in the full view; the requester's view uses the narrower width on the next
// line.
constexpr int VALUE_WRAP = 500;
constexpr int VALUE_WRAP_REQUESTER = 480;
constexpr const char* OVERDUE_COLOUR = "#D32F2F";

QString qs(const std::string& s) { return QString::fromStdString(s); }
// An empty field shows the shared "none" label rather than a blank cell.
QString or_none(const std::string& s) { return s.empty() ? QString::fromUtf8(S::LABEL_NONE) : qs(s); }
QString yes_no(bool b) { return b ? "はい" : "いいえ"; }
}  // namespace

void MetaSection::load(const CaseView& view) {
    const Request& r = *view.request;
    // False in the requester's view, which hides the requester, the two flags and both timestamps,
    // and narrows the wrap.
    const bool full = !view.requester_view();
    add_heading(QString::fromUtf8(S::DETAIL_LABEL_META));

    struct Row {
        const char* key;
        const char* label;
        QString value;
        bool shown;
    };
    QString requester = qs(r.requester_name);
    if (!r.requester_dept.empty()) requester += " (" + qs(r.requester_dept) + ")";
    // The vector order is the display order. The note row is decided by content alone, so it shows
    // in either view whenever a note exists.
    const std::vector<Row> rows = {
        {"title", "件名", qs(r.title), true},
        {"contract_type", "契約類型", qs(frame_.cfg().contract_type_label(r.contract_type)), true},
        {"counterparty", "相手方", or_none(r.counterparty), true},
        {"requester", "依頼者", requester, full},
        {"status", "ステータス", qs(r.display_status()), true},
        {"eta", "回答期限", qs(format_eta(r.eta_mode, r.eta_date, r.eta_relative_days, r.status)), true},
        {"external_deadline", "外部締切日",
         r.external_deadline ? qs(r.external_deadline->iso()) : QString::fromUtf8(S::LABEL_NONE), true},
        {"sensitive", "機微案件", yes_no(r.is_sensitive), full},
        {"dpa", "DPA付随", yes_no(r.has_dpa), full},
        {"created_at", "受付日", detail_widgets::minutes(r.created_at), full},
        {"updated_at", "更新日", detail_widgets::minutes(r.updated_at), full},
        {"note", "備考", qs(r.note), !r.note.empty()},
    };

    auto* grid_host = new QWidget(this);
    auto* grid = new QGridLayout(grid_host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(3);
    // Only the value column stretches, so captions keep their width and values take the rest.
    grid->setColumnStretch(1, 1);
    int line = 0;
    for (const Row& row : rows) {
        if (!row.shown) continue;
        auto* label = text_label(grid_host, QString::fromUtf8(row.label) + ":");
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        auto* value = text_label(grid_host, row.value);
        // Gives object names such as "meta_title", one per key.
        value->setObjectName(QString("meta_") + row.key);
        wrap_at(value, full ? VALUE_WRAP : VALUE_WRAP_REQUESTER);
        grid->addWidget(label, line, 0);
        grid->addWidget(value, line, 1);
        ++line;
    }
    column()->addWidget(grid_host);

    // A completed case never gets the mark, even when is_overdue() holds.
    if (r.status != Status::COMPLETED && r.is_overdue()) {
        auto* mark = text_label(this, QString::fromUtf8(S::TOP_LABEL_OVERDUE), OVERDUE_COLOUR, 10, true);
        mark->setObjectName("meta_overdue");
        column()->addWidget(mark);
    }
}

}  // namespace talvern::ui
