/*
 * Builds the right-hand case panel: a fixed header with a title, a reload link and a close link,
 * over a scroll area whose content widget is replaced on each show. Each show_* call first runs
 * clear, which installs a fresh content widget and layout (body_) and records the Kind, then fills
 * body_. reload replays the recorded kind, from result_ and on_saved_ for a diagnosis or by
 * reading the memo again. The memo path reads the latest memo, renders its text in preview_text
 * with the freshest background text, and lay_out_memo splits that text into coloured heading
 * bands. The close link returns to the placeholder, which also drops the stored result and
 * callback.
 */
#include "ui/detail/context_panel.h"

#include "core/cases/repository.h"
#include "core/foundation/log.h"
#include "core/review/mirevo_engine.h"
#include "ui/detail/cycle_widgets.h"
#include "ui/shell/theme.h"
#include "ui/widgets/mirevo_card.h"
#include "ui/widgets/themed_widgets.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <sstream>

namespace talvern::ui {

namespace {

const Logger log_panel("ui/detail_frame");

constexpr const char* PANEL_BG = "#F8FAFC";
constexpr const char* HEADER_BG = "#E2E8F0";
constexpr const char* TEXT = "#334155";
constexpr const char* MUTED = "#94A3B8";
constexpr const char* STRONG = "#1E293B";
constexpr const char* LINE = "#E2E8F0";
constexpr int SECTION_MARGIN = 10;
constexpr int TEXT_MARGIN = 14;

// One recognised memo heading: the prefix a preview line must start with, the colour of its text
// and accent bar, the band's background, and whether the heading uses the larger font (10 rather
// than 9).
struct MemoHeading {
    const char* heading;
    const char* color;
    const char* background;
    bool large;
};
// heading_of returns the first entry whose heading is a prefix of the line, so the order here
// decides which entry wins if two prefixes could both match.
const MemoHeading kHeadings[] = {
    {"【件名】", "#1E293B", "#FFFFFF", true},
    {"【背景・目的】", "#334155", "#FFFFFF", false},
    {"【契約概要】", "#334155", "#FFFFFF", false},
    {"【主なリスクと対応】", "#92400E", "#FFFBEB", false},
    {"【参考：システム分析】", "#757575", "#F5F5F5", false},
    {"【決裁者コメント】", "#6A1B9A", "#F3E5F5", true},
};

// rfind(h, 0) == 0 is a starts-with test, because it only looks for a match at position 0. A line
// such as 【件名】 followed by a title matches the first entry, and a line with no known prefix gives
// nullptr and is treated as body text.
const MemoHeading* heading_of(const std::string& line) {
    for (const auto& h : kHeadings)
        if (line.rfind(h.heading, 0) == 0) return &h;
    return nullptr;
}

// Trims through QString, so Qt's notion of whitespace is removed at both ends, and an all-blank
// string gives an empty result.
std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

// A one-pixel divider coloured through the palette. No width is set, so the layout stretches it
// across.
QWidget* hline(QWidget* parent, const char* color) {
    auto* f = new QFrame(parent);
    f->setFixedHeight(1);
    set_background(f, theme::color(color));
    return f;
}

}  // namespace

// Builds the header and the scroll area once, and afterwards only the scroll area's content
// changes. The reload and close links capture this. The closing show_placeholder makes content_
// and body_ non-null from construction on.
ContextPanel::ContextPanel(QWidget* parent, const AppConfig& cfg, std::string request_id, std::string detail_role)
    : QFrame(parent), cfg_(cfg), request_id_(std::move(request_id)), detail_role_(std::move(detail_role)) {
    setObjectName("ContextPanel");
    set_background(this, theme::color(PANEL_BG));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* header = new QFrame(this);
    header->setObjectName("ContextPanelHeader");
    header->setFixedHeight(38);
    set_background(header, theme::color(HEADER_BG));
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(SECTION_MARGIN, 0, SECTION_MARGIN, 0);
    title_ = text_label(header, {}, STRONG, 10, true);
    title_->setObjectName("ContextPanelTitle");
    h->addWidget(title_);
    h->addStretch();
    auto* reload = new ClickableLabel(header, QString::fromUtf8("↻ 再読込"), "#64748B", "#1E293B", [this] { this->reload(); });
    reload->setObjectName("ContextPanelReload");
    reload->setFont(theme::font(9));
    auto* close = new ClickableLabel(header, QString::fromUtf8("✕"), "#94A3B8", "#EF4444", [this] { show_placeholder(); });
    close->setObjectName("ContextPanelClose");
    close->setFont(theme::font(11));
    h->addWidget(reload);
    h->addSpacing(10);
    h->addWidget(close);
    v->addWidget(header);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("ContextPanelScroll");
    scroll_->setWidgetResizable(true);  // the content takes the area's full width
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeping the vertical bar always shown means the content width stays the same whether or not
    // the content overflows.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setFrameShape(QFrame::NoFrame);
    v->addWidget(scroll_, 1);
    show_placeholder();
}

QString ContextPanel::title() const { return title_->text(); }

// Every show_* method starts here. After it, content_ and body_ point at an empty widget owned by
// the scroll area, and the title and kind are already updated even if the filling that follows
// fails.
void ContextPanel::clear(const QString& title, Kind kind) {
    title_->setText(title);
    kind_ = kind;
    // A card's button may still be inside its click: the old content goes once the event loop is back.
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // Created without a parent, because setWidget below hands it to the scroll area.
    content_ = new QWidget;
    content_->setObjectName("ContextPanelContent");
    set_background(content_, theme::color(PANEL_BG));
    body_ = new QVBoxLayout(content_);
    body_->setContentsMargins(SECTION_MARGIN, SECTION_MARGIN, SECTION_MARGIN, SECTION_MARGIN);
    body_->setSpacing(6);
    scroll_->setWidget(content_);
}

// Besides drawing the guide text, this forgets the last diagnosis result and save callback, and
// sets kind None so a later reload does nothing.
void ContextPanel::show_placeholder() {
    clear(QString::fromUtf8("コンテキスト"), Kind::None);
    result_ = nullptr;
    on_saved_ = {};
    body_->addWidget(text_label(content_, QString::fromUtf8("案件判断に必要な情報を表示"), "#64748B", 10, true));
    const std::pair<const char*, const char*> guides[] = {
        {"詳細診断を見る →", "リスク評価・改善チェック・タグ詳細"},
        {"稟議書プレビュー →", "稟議書本文・判断・リスク対応"},
    };
    for (const auto& [strong, muted] : guides) {
        QFrame* box = framed_band(content_, "ContextPanelGuide", "#F1F5F9");
        auto* bv = new QVBoxLayout(box);
        bv->setContentsMargins(TEXT_MARGIN, 8, TEXT_MARGIN, 8);
        bv->addWidget(text_label(box, QString::fromUtf8(strong), STRONG, 0, true));
        bv->addWidget(text_label(box, QString::fromUtf8(muted), MUTED, 9));
        body_->addWidget(box);
    }
    body_->addWidget(hline(content_, LINE));
    body_->addWidget(text_label(content_, QString::fromUtf8("今後追加予定"), "#CBD5E1", 8));
    for (const char* item : {"差分比較", "ステータス履歴"})
        body_->addWidget(text_label(content_, QString::fromUtf8("  ") + QString::fromUtf8(item), "#CBD5E1", 8));
    body_->addStretch();
}

// Keeps a copy of the result and the callback so reload can rebuild the same card. A thrown build
// error or a null card leaves a centred red message instead of the card, with kind still
// Diagnostic, so reload tries again.
void ContextPanel::show_diagnostic(const nlohmann::json& result, std::function<void(const std::string&)> on_saved) {
    clear(QString::fromUtf8("診断カード"), Kind::Diagnostic);
    result_ = result;
    on_saved_ = std::move(on_saved);
    // Returns void, so return failed(...) both shows the message and leaves the method.
    auto failed = [&](const char* text) {
        auto* l = text_label(content_, QString::fromUtf8(text), "#DC2626", 10);
        l->setAlignment(Qt::AlignCenter);
        body_->addWidget(l);
        body_->addStretch();
    };
    QWidget* card = nullptr;
    try {
        // The hook runs when an action inside the card is saved. It looks the card up again by
        // object name in the current content_ rather than capturing card, refits it, then passes
        // the action type on to on_saved_. Exceptions are only logged so they do not propagate
        // back into the card.
        card = build_rich_card(content_, result, request_id_, detail_role_, [this](const std::string& action_type) {
            log_panel.info("[DETAIL] on_action_saved action_type=%s request_id=%s", action_type.c_str(),
                           request_id_.c_str());
            try {
                if (auto* c = content_->findChild<QWidget*>("mirevoRichCard")) fit_card(c);
                if (on_saved_) on_saved_(action_type);
            } catch (const std::exception& e) {
                log_panel.debug("on_action_saved の後処理に失敗: %s", e.what());
            }
        });
    } catch (const std::exception& e) {
        log_panel.warning("診断カード表示に失敗しました: %s", e.what());
        return failed("診断カード表示に失敗しました。");
    }
    if (!card) return failed("診断結果データを表示できませんでした。");
    fit_card(card);
    body_->addWidget(card);
    body_->addStretch();
}

// The card is made for a wider window: narrower margins, wrap widths and fields.
void ContextPanel::fit_card(QWidget* card) {
    if (card->layout()) card->layout()->setContentsMargins(8, 8, 8, 8);
    for (auto* label : card->findChildren<QLabel*>())
        if (label->wordWrap() && label->maximumWidth() >= 400) label->setMaximumWidth(WRAP);
    for (auto* field : card->findChildren<QLineEdit*>()) {
        // Widths are measured in average characters of each field's own font. With a 7 px average
        // the limit is 245 px, so a field with minimum width 300 counts as wide, loses its minimum
        // and is capped at 210 px. A maximum of QWIDGETSIZE_MAX means no cap and does not count as
        // wide.
        const int cw = QFontMetrics(field->font()).averageCharWidth();
        const int limit = 35 * cw;
        bool wide = field->minimumWidth() > limit || (field->maximumWidth() != QWIDGETSIZE_MAX && field->maximumWidth() > limit);
        if (!wide) continue;
        field->setMinimumWidth(0);
        field->setMaximumWidth(30 * cw);
    }
}

// Reads the latest memo on every call, so reload picks up a newly made one. There are three
// outcomes: no memo gives a centred hint, a blank preview gives the status bar and a note, and
// otherwise the status bar is followed by the laid-out text.
void ContextPanel::show_memo_preview() {
    clear(QString::fromUtf8("稟議書プレビュー"), Kind::Ringi);
    auto memo = mirevo::get_latest_decision_memo(request_id_);
    if (!memo) {
        auto* l = text_label(content_, QString::fromUtf8("稟議書が未作成です。\n左側の「稟議書作成」から作成してください。"),
                             "#64748B", 10);
        l->setObjectName("ContextPanelNoMemo");
        l->setAlignment(Qt::AlignCenter);
        body_->addWidget(l);
        body_->addStretch();
        return;
    }
    // draft and final get their own badge text and colours, while any other status shows its raw
    // code in TEXT colour.
    MemoStatusStyle st = memo_status_style(memo->status, TEXT);
    QFrame* bar = framed_band(content_, "ContextPanelMemoStatus", st.background);
    auto* bh = new QHBoxLayout(bar);
    bh->setContentsMargins(TEXT_MARGIN, 6, TEXT_MARGIN, 6);
    bh->addWidget(text_label(bar, st.label, st.color, 9, true));
    bh->addWidget(text_label(bar, QString::fromUtf8("版: ") + QString::number(memo->version_no), MUTED, 9));
    if (!memo->created_at.empty())
        bh->addWidget(text_label(bar, QString::fromUtf8("作成: ") + qs(memo->created_at).left(16), MUTED, 8));
    bh->addStretch();
    // Added after the stretch, so the stale warning sits at the bar's far end.
    if (memo->is_stale) bh->addWidget(text_label(bar, QString::fromUtf8("⚠ 要再作成"), "#E65100", 0, true));
    body_->addWidget(bar);

    std::string preview = preview_text(*memo);
    // A preview made only of whitespace counts as empty.
    if (trimmed(preview).empty()) {
        body_->addWidget(text_label(content_, QString::fromUtf8("プレビューデータがありません。"), MUTED));
        body_->addStretch();
        return;
    }
    lay_out_memo(preview);
    body_->addStretch();
}

// Falls back to the memo's stored preview_text on every failure: no memo_json, JSON that does not
// parse (the non-throwing parse marks it discarded), a document that is missing or not an object,
// or a renderer that returns nothing.
std::string ContextPanel::preview_text(const mirevo::DecisionMemo& memo) {
    if (memo.memo_json.empty()) return memo.preview_text;
    auto parsed = nlohmann::json::parse(memo.memo_json, nullptr, false);
    if (parsed.is_discarded()) return memo.preview_text;
    auto doc = mirevo::dict_to_document(parsed);
    if (!doc || !doc->is_object()) return memo.preview_text;
    // The freshest background first: the memo section's unsaved text lets the
    // requester see it before making the memo again.
    std::string background = background_source_ ? trimmed(background_source_().toStdString()) : std::string();
    // The order of precedence is the panel's background_source_ text, then a string
    // background_override already in the document, then the request's stored ringi_background. A
    // failed repository read is logged and leaves the background empty.
    if (background.empty() && (*doc).contains("background_override") && (*doc)["background_override"].is_string())
        background = (*doc)["background_override"].get<std::string>();
    if (background.empty()) {
        try {
            if (auto req = RequestRepo::get_by_request_id(cfg_, request_id_)) background = req->ringi_background;
        } catch (const std::exception& e) {
            log_panel.warning("背景・目的の読み取りに失敗: %s", e.what());
        }
    }
    (*doc)["background_override"] = background;
    return mirevo::render_ringi_preview(*doc, detail_role_).value_or(memo.preview_text);
}

// Groups the preview's lines into bands. Each heading line opens a band styled from its
// MemoHeading, and lines before the first heading go into a plain white band. Blank lines and
// lines starting with ─ are dropped. Each band carries its heading text in the memoSection
// property, empty for the plain band.
void ContextPanel::lay_out_memo(const std::string& preview) {
    auto* body = new QFrame(content_);
    body->setObjectName("ContextPanelMemoBody");
    set_background(body, theme::color("#FFFFFF"));
    auto* bv = new QVBoxLayout(body);
    bv->setContentsMargins(SECTION_MARGIN, SECTION_MARGIN, SECTION_MARGIN, SECTION_MARGIN);
    bv->setSpacing(0);

    QFrame* section = nullptr;
    QVBoxLayout* sv = nullptr;
    const MemoHeading* current = nullptr;
    auto open_section = [&](const MemoHeading* h) {
        // Puts 4 px between bands, and none before the first band.
        if (section) bv->addSpacing(4);
        section = framed_band(body, "memoSectionBand", h ? h->background : "#FFFFFF");
        section->setProperty("memoSection", h ? QString::fromUtf8(h->heading) : QString());
        sv = new QVBoxLayout(section);
        sv->setContentsMargins(0, 2, 0, 2);
        sv->setSpacing(2);
        bv->addWidget(section);
        current = h;
    };
    std::istringstream in(preview);
    std::string raw;
    while (std::getline(in, raw)) {
        const std::string line = trimmed(raw);
        if (line.empty() || line.rfind("─", 0) == 0) continue;
        if (const MemoHeading* h = heading_of(line)) {
            open_section(h);
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            auto* bar = new QFrame(section);
            bar->setFixedWidth(3);
            set_background(bar, theme::color(h->color));
            row->addWidget(bar);
            auto* head = text_label(section, qs(line), h->color, h->large ? 10 : 9, true);
            head->setObjectName("memoHeading");
            row->addWidget(head, 1);
            sv->addLayout(row);
            continue;
        }
        // Text before any heading gets a band without a heading. current stays null, so these
        // lines use the TEXT colour.
        if (!section) open_section(nullptr);
        const char* color = TEXT;
        bool bold = false;
        // Body colour depends on the open section: lines under the system-analysis heading are
        // grey, lines under the risk heading that mention リスクスコア are bold amber, and everything
        // else is plain TEXT.
        if (current && std::string(current->heading) == "【参考：システム分析】") {
            color = "#757575";
        } else if (current && std::string(current->heading) == "【主なリスクと対応】" &&
                   line.find("リスクスコア") != std::string::npos) {
            color = "#92400E";
            bold = true;
        }
        // Each line wraps at WRAP, can be selected, and is indented by TEXT_MARGIN under the
        // heading's accent bar.
        auto* l = text_label(section, qs(line), color, 9, bold, WRAP);
        l->setObjectName("memoLine");
        selectable(l);
        l->setContentsMargins(TEXT_MARGIN, 0, 0, 0);
        sv->addWidget(l);
    }
    bv->addWidget(hline(body, LINE));
    body_->addWidget(body);
}

// Replays the panel's current kind, and does nothing for None (the placeholder).
void ContextPanel::reload() {
    switch (kind_) {
        case Kind::Diagnostic: {
            // Copies are taken first so the arguments do not alias the members that
            // show_diagnostic reassigns.
            auto result = result_;
            auto saved = on_saved_;
            show_diagnostic(result, saved);
            break;
        }
        case Kind::Ringi: show_memo_preview(); break;
        case Kind::None: break;
    }
}

}  // namespace talvern::ui
