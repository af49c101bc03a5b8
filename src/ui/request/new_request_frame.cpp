/*
 * Builds and runs the new request form: one scrolling page with the case fields, the risk
 * questionnaire, the checklist of the chosen contract type and the attachment list, plus two small
 * widgets it uses (a radio row and a drop-accepting file list). Choosing a contract type rebuilds
 * the role row, the type questions and the checklist, and resets the DPA box. Submitting runs
 * collect_and_confirm for checks and questions, then save, which adds the box, checklist and file
 * state, registers the case and only then passes case and questionnaire answers to the review
 * engine. After every modal question the StillHere check decides whether the form may still be
 * touched.
 */
#include "ui/request/new_request_frame.h"

#include "core/access/auth.h"
#include "core/access/auth_service.h"
#include "core/foundation/log.h"
#include "core/foundation/strings.h"
#include "core/review/mirevo_engine.h"
#include "core/services/attachment_rules.h"
#include "core/services/request_intake_service.h"
#include "core/services/sensitivity.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/still_here.h"
#include "ui/shell/theme.h"
#include "ui/widgets/guarded_save.h"
#include "ui/widgets/themed_widgets.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace talvern::ui {

using namespace theme;

namespace {

const Logger log_form("ui.new_request_frame");

// The const char* overload reads the bytes as UTF-8, which the Japanese literals in this file
// need; the std::string overload goes through QString::fromStdString.
QString q(const std::string& s) { return QString::fromStdString(s); }
QString q(const char* s) { return QString::fromUtf8(s); }
// Trimmed, so a field holding only spaces counts as empty for the required checks in
// collect_and_confirm.
std::string text_of(const QLineEdit* e) { return e->text().trimmed().toStdString(); }

// Also measured when build sizes the label column, so the role label sets the column width like
// any field label.
const char* const ROLE_LABEL = "当社の立場:";
const char* const NO_TYPE_QUESTIONS = "（この契約類型には追加質問はありません）";
const char* const CHOOSE_TYPE_FIRST = "（契約類型を選択すると表示されます）";
const char* const DEADLINE_FORMAT_ERROR = "外部締切日の形式が不正です。YYYY-MM-DD で入力してください。";
const char* const CONFIRM_TITLE = "確認";

// The object name is optional because several hints are only looked up by text, not by name.
QLabel* muted_label(QWidget* parent, const QString& text, const char* object_name = nullptr) {
    auto* l = new QLabel(text, parent);
    if (object_name) l->setObjectName(object_name);
    l->setFont(theme::font(FONT_MUTED));
    set_foreground(l, color(CLR_MUTED));
    return l;
}

// A new empty grid for an area rebuilt on every change of contract type.
QGridLayout* reset_area(QWidget* area) {
    // Deleting the direct children also deletes everything below them, so any RadioRow or
    // QCheckBox pointers kept in the form's maps are dangling after this call and must be cleared
    // first.
    for (QWidget* w : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete w;
    // Qt refuses a new layout on a widget that still has one, so the old grid is deleted before
    // the new one is installed.
    delete area->layout();
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    return grid;
}

// The local files among dropped data (links to web pages and the like are
// not files the form could attach).
QStringList local_files(const QMimeData* data) {
    QStringList out;
    // Null data or data without URLs gives an empty list, which the drag handlers treat as a drop
    // to refuse.
    if (!data || !data->hasUrls()) return out;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) out << url.toLocalFile();
    return out;
}

}  // namespace

// ---- radio row -------------------------------------------------------------------

namespace request_form {

// Builds one exclusive button per option, in option order, and checks the one whose code equals
// preselected; when no code matches (an empty preselected, say) the row starts with nothing
// chosen.
RadioRow::RadioRow(QWidget* parent, const QString& name, const std::vector<risk::Choice>& options,
                   const std::string& preselected)
    : QWidget(parent) {
    setObjectName(name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (const auto& o : options) {
        auto* b = new QRadioButton(q(o.label), this);
        b->setObjectName(name + "_" + q(o.code));
        // The option code lives in a dynamic property so selected(), select() and codes() can read
        // it back without a separate table.
        b->setProperty("code", q(o.code));
        group_->addButton(b);
        row->addWidget(b);
        if (o.code == preselected) b->setChecked(true);
    }
    row->addStretch(1);
}

std::string RadioRow::selected() const {
    QAbstractButton* b = group_->checkedButton();
    // With nothing checked this returns an empty string, which risk_assessment turns into the
    // unknown role for the role row.
    return b ? b->property("code").toString().toStdString() : std::string();
}

bool RadioRow::select(const std::string& code) {
    // A linear search over the buttons; the first button with the code wins, and an unknown code
    // leaves the current choice as it was.
    for (QAbstractButton* b : group_->buttons())
        if (b->property("code").toString().toStdString() == code) {
            b->setChecked(true);
            return true;
        }
    return false;
}

// The buttons come back in the order they were added, so this matches the order of the options
// passed to the constructor.
std::vector<std::string> RadioRow::codes() const {
    std::vector<std::string> out;
    for (QAbstractButton* b : group_->buttons()) out.push_back(b->property("code").toString().toStdString());
    return out;
}

std::vector<std::string> RadioRow::labels() const {
    std::vector<std::string> out;
    for (QAbstractButton* b : group_->buttons()) out.push_back(b->text().toStdString());
    return out;
}

// ---- attachment list -------------------------------------------------------------

AttachmentList::AttachmentList(QWidget* parent) : QListWidget(parent) {
    // DropOnly lets files be dropped in but never dragged out of the list, and single selection is
    // what remove_selected_file works with.
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void AttachmentList::dragEnterEvent(QDragEnterEvent* event) {
    if (local_files(event->mimeData()).isEmpty()) event->ignore();
    else event->acceptProposedAction();
}

void AttachmentList::dragMoveEvent(QDragMoveEvent* event) {
    // Checked again on each move, so the cursor keeps showing whether a drop here would be taken.
    if (local_files(event->mimeData()).isEmpty()) event->ignore();
    else event->acceptProposedAction();
}

void AttachmentList::dropEvent(QDropEvent* event) {
    // Only local file paths reach the form; a drop holding only web links is ignored without any
    // signal.
    const QStringList files = local_files(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The file manager waits until the drop returns: the checks, and any
    // error box they show, run after it.
    QMetaObject::invokeMethod(this, [this, files] { emit files_dropped(files); }, Qt::QueuedConnection);
}

}  // namespace request_form

using request_form::AttachmentList;
using request_form::RadioRow;

// ---- building the form -----------------------------------------------------------

NewRequestFrame::NewRequestFrame(App* app, QWidget* parent) : Screen(app, parent) { build(); }

// Every field label goes in column 0, right-aligned, so labels of all lengths end at the field
// column.
QLabel* NewRequestFrame::add_field_label(int row, const char* text) {
    auto* l = new QLabel(q(text), canvas_);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid_->addWidget(l, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// Adds a separator line and a bold heading across all three columns and moves row on by two, so
// callers must pass their running row counter.
QLabel* NewRequestFrame::add_section(int& row, const char* text, const char* object_name) {
    auto* line = new QFrame(canvas_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid_->addWidget(line, row++, 0, 1, 3);
    auto* heading = new QLabel(q(text), canvas_);
    heading->setObjectName(object_name);
    heading->setFont(theme::font(11, true));
    grid_->addWidget(heading, row++, 0, 1, 3);
    return heading;
}

// The widget tree is page layout, scroll area, background holder, then the card canvas_ whose
// three-column grid_ holds the form: labels in column 0, fields in columns 1 and 2.
void NewRequestFrame::build() {
    style_page(this);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("form_scroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    page->addWidget(scroll_);

    // Created without a parent: setWidget below hands it to the scroll area, which then owns it.
    auto* holder = new QWidget();
    holder->setObjectName("form_page");
    set_background(holder, color(CLR_BG));
    holder->setAutoFillBackground(true);
    auto* holder_column = new QVBoxLayout(holder);
    holder_column->setContentsMargins(PAD_WIN, PAD_SEC, PAD_WIN, PAD_SEC);

    canvas_ = new QFrame(holder);
    canvas_->setObjectName("form_card");
    static_cast<QFrame*>(canvas_)->setFrameShape(QFrame::StyledPanel);
    set_background(canvas_, color(CLR_CARD));
    canvas_->setAutoFillBackground(true);
    // Centred and top-aligned with a stretch below, so the card keeps its own width and stays at
    // the top when the window is taller than the form.
    holder_column->addWidget(canvas_, 0, Qt::AlignHCenter | Qt::AlignTop);
    holder_column->addStretch(1);
    scroll_->setWidget(holder);

    grid_ = new QGridLayout(canvas_);
    grid_->setContentsMargins(PAD_CARD, PAD_CARD, PAD_CARD, PAD_CARD);
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(8);

    const QFontMetrics fm(canvas_->font());
    // Width of the digit zero, used as a character unit: a field sized with 35 gets 35 times this
    // width.
    const int ch = fm.horizontalAdvance(QLatin1Char('0'));
    // One width for the label column of the main grid and of the rebuilt
    // question area, so that every question lines up whatever the type.
    std::vector<std::string> label_texts = {S::NEW_LABEL_TYPE, S::NEW_LABEL_TITLE, S::NEW_LABEL_COUNTERPARTY,
                                            S::NEW_LABEL_DEPT, S::NEW_LABEL_EXTERNAL_DEADLINE, S::NEW_LABEL_NOTE,
                                            ROLE_LABEL};
    for (const auto& question : risk::common_questions()) label_texts.push_back(question.text);
    for (const char* t : {"nda", "service", "work"})
        for (const auto& question : risk::type_questions(t)) label_texts.push_back(question.text);
    // Takes the widest text and adds 8 pixels; if the widest label measures 180 pixels, column 0
    // gets a minimum of 188, and rebuild_type_questions reuses that value.
    for (const auto& t : label_texts) label_width_ = std::max(label_width_, fm.horizontalAdvance(q(t)));
    label_width_ += 8;
    grid_->setColumnMinimumWidth(0, label_width_);
    // Only column 2 stretches, so extra width goes to the right of the fields instead of widening
    // the label column.
    grid_->setColumnStretch(2, 1);

    int row = 0;
    auto* heading = new QLabel(q(S::NEW_TITLE), canvas_);
    heading->setObjectName("form_title");
    heading->setFont(theme::font(14, true));
    grid_->addWidget(heading, row++, 0, 1, 3);
    // An empty row of at least 6 pixels between the title and the first field.
    grid_->setRowMinimumHeight(row++, 6);

    // ---- case data ----
    add_field_label(row, S::NEW_LABEL_TYPE);
    type_ = new QComboBox(canvas_);
    type_->setObjectName("contract_type");
    type_->setEditable(false);
    type_->setFixedWidth(ch * 35);
    for (const auto& t : app_->cfg().contract_types) type_->addItem(q(t.label), q(t.code));
    // Leaves the box with no type chosen, so the areas below keep their placeholders until the
    // user picks one.
    type_->setCurrentIndex(-1);
    // Scrolling the page over the box must not change the contract type:
    // that would quietly rebuild the checklist and questions.
    type_->setFocusPolicy(Qt::StrongFocus);
    // With StrongFocus the wheel alone does not focus the box, and the filter then sends the wheel
    // events to the page.
    type_->installEventFilter(this);
    // Connected after the index was cleared, so building the form does not trigger a rebuild with
    // an empty type.
    connect(type_, &QComboBox::currentIndexChanged, this, [this] { on_type_chosen(); });
    grid_->addWidget(type_, row++, 1, 1, 2, Qt::AlignLeft);

    // Captures row by reference, so each call puts its label and field on the next row and moves
    // the counter on.
    auto add_entry = [&](const char* label, const char* name, int width_chars) {
        add_field_label(row, label);
        auto* e = new QLineEdit(canvas_);
        e->setObjectName(name);
        e->setFixedWidth(ch * width_chars);
        grid_->addWidget(e, row++, 1, 1, 2, Qt::AlignLeft);
        return e;
    };
    title_ = add_entry(S::NEW_LABEL_TITLE, "title", 50);
    counterparty_ = add_entry(S::NEW_LABEL_COUNTERPARTY, "counterparty", 40);
    dept_ = add_entry(S::NEW_LABEL_DEPT, "dept", 30);

    add_field_label(row, S::NEW_LABEL_EXTERNAL_DEADLINE);
    auto* deadline_row = new QWidget(canvas_);
    auto* deadline_layout = new QHBoxLayout(deadline_row);
    deadline_layout->setContentsMargins(0, 0, 0, 0);
    deadline_ = new QLineEdit(deadline_row);
    deadline_->setObjectName("external_deadline");
    deadline_->setFixedWidth(ch * 15);
    deadline_layout->addWidget(deadline_);
    deadline_layout->addWidget(muted_label(deadline_row, "(YYYY-MM-DD)", "deadline_hint"));
    deadline_layout->addStretch(1);
    grid_->addWidget(deadline_row, row++, 1, 1, 2);

    auto* note_label = add_field_label(row, S::NEW_LABEL_NOTE);
    grid_->setAlignment(note_label, Qt::AlignRight | Qt::AlignTop);
    note_ = new QPlainTextEdit(canvas_);
    note_->setObjectName("note");
    note_->setTabChangesFocus(true);
    // Three text lines tall, plus the frame and the document margin on top and bottom, so exactly
    // three lines show without scrolling.
    note_->setFixedSize(ch * 50, fm.lineSpacing() * 3 + 2 * note_->frameWidth() +
                                     static_cast<int>(2 * note_->document()->documentMargin()));
    grid_->addWidget(note_, row++, 1, 1, 2, Qt::AlignLeft);

    // Set by on_type_chosen on each type change, but the user can still tick or untick it.
    dpa_ = new QCheckBox(q(S::NEW_LABEL_DPA), canvas_);
    dpa_->setObjectName("has_dpa");
    grid_->addWidget(dpa_, row++, 1, 1, 2);
    sensitive_ = new QCheckBox(q(S::NEW_LABEL_SENSITIVE), canvas_);
    sensitive_->setObjectName("is_sensitive");
    grid_->addWidget(sensitive_, row++, 1, 1, 2);

    // ---- risk questionnaire ----
    add_section(row, "リスク判定（Zelvix）", "risk_heading");
    add_field_label(row, ROLE_LABEL);
    role_holder_ = new QWidget(canvas_);
    role_holder_->setObjectName("our_role_area");
    auto* role_layout = new QHBoxLayout(role_holder_);
    role_layout->setContentsMargins(0, 0, 0, 0);
    // A placeholder until the first type is chosen; rebuild_role_group deletes it together with
    // any earlier role row.
    role_layout->addWidget(muted_label(role_holder_, q(CHOOSE_TYPE_FIRST), "our_role_placeholder"));
    grid_->addWidget(role_holder_, row++, 1, 1, 2);
    for (const auto& question : risk::common_questions()) {
        add_field_label(row, question.text.c_str());
        // The common questions are built once and keep their answers across type changes, unlike
        // the type questions below.
        auto* r = new RadioRow(canvas_, "q_" + q(question.key), question.options, question.preselected);
        common_[question.key] = r;
        grid_->addWidget(r, row++, 1, 1, 2);
    }
    auto* type_heading = new QLabel(q("【類型別の追加質問】"), canvas_);
    type_heading->setObjectName("type_question_heading");
    type_heading->setFont(theme::font(FONT_MUTED.size, true));
    set_foreground(type_heading, color(CLR_MUTED));
    grid_->addWidget(type_heading, row++, 0, 1, 3);
    type_area_ = new QWidget(canvas_);
    type_area_->setObjectName("type_question_area");
    // Column 0 of the new grid holds the hint until rebuild_type_questions resets the area.
    reset_area(type_area_)->addWidget(muted_label(type_area_, q(CHOOSE_TYPE_FIRST)), 0, 0);
    grid_->addWidget(type_area_, row++, 0, 1, 3);

    // ---- checklist ----
    add_section(row, S::NEW_LABEL_CHECKLIST, "checklist_heading");
    checklist_area_ = new QWidget(canvas_);
    checklist_area_->setObjectName("checklist_area");
    // The same placeholder scheme as the type questions; the first type choice replaces it with
    // the checkbox rows.
    reset_area(checklist_area_)->addWidget(muted_label(checklist_area_, q(CHOOSE_TYPE_FIRST)), 0, 0);
    grid_->addWidget(checklist_area_, row++, 0, 1, 3);

    // ---- attachments ----
    add_section(row, S::NEW_LABEL_FILES, "files_heading");
    auto* files_row = new QWidget(canvas_);
    auto* files_layout = new QHBoxLayout(files_row);
    files_layout->setContentsMargins(0, 0, 0, 0);
    files_ = new AttachmentList(files_row);
    files_->setObjectName("file_list");
    // Five text lines tall plus frame and a small margin; longer lists scroll inside the widget.
    files_->setFixedSize(ch * 60, fm.lineSpacing() * 5 + 2 * files_->frameWidth() + 8);
    // Dropped files take the same path as picked ones, so extension, size and duplicate checks
    // apply to both.
    connect(files_, &AttachmentList::files_dropped, this, [this](const QStringList& paths) { add_files(paths); });
    files_layout->addWidget(files_);
    auto* file_buttons = new QVBoxLayout();
    auto* add_button = make_secondary_button(files_row, q(S::NEW_BTN_ADD_FILE), [this] { pick_files(); });
    add_button->setObjectName("add_file_button");
    auto* remove_button = make_secondary_button(files_row, q(S::NEW_BTN_REMOVE_FILE), [this] { remove_selected_file(); });
    remove_button->setObjectName("remove_file_button");
    file_buttons->addWidget(add_button);
    file_buttons->addWidget(remove_button);
    file_buttons->addStretch(1);
    files_layout->addLayout(file_buttons);
    files_layout->addStretch(1);
    grid_->addWidget(files_row, row++, 0, 1, 3);
    // Spans all three columns under the file row.
    grid_->addWidget(muted_label(canvas_, q("ファイルは一覧へのドラッグ＆ドロップでも追加できます。"), "drop_hint"), row++, 0,
                     1, 3);

    // ---- submit ----
    auto* line = new QFrame(canvas_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid_->addWidget(line, row++, 0, 1, 3);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* submit_button = make_primary_button(canvas_, q(S::NEW_BTN_SUBMIT), [this] { submit(); });
    submit_button->setObjectName("submit_button");
    // Leaves without asking, so anything typed is dropped.
    auto* cancel_button = make_secondary_button(canvas_, q(S::NEW_BTN_CANCEL), [this] { app_->navigate_home(); });
    cancel_button->setObjectName("cancel_button");
    buttons->addWidget(submit_button);
    buttons->addSpacing(12);
    buttons->addWidget(cancel_button);
    buttons->addStretch(1);
    grid_->addLayout(buttons, row++, 0, 1, 3);

    // One wheel step moves the page by two text lines.
    scroll_->verticalScrollBar()->setSingleStep(fm.lineSpacing() * 2);
}

bool NewRequestFrame::eventFilter(QObject* watched, QEvent* event) {
    // Only unfocused wheel events on the type box are taken; once the user has clicked into it,
    // the wheel changes the type as usual.
    if (watched == type_ && event->type() == QEvent::Wheel && !type_->hasFocus()) {
        // Hand the wheel to the page instead.
        QCoreApplication::sendEvent(scroll_->verticalScrollBar(), event);
        return true;
    }
    // Everything else, including events for other watched objects, goes to the base class.
    return Screen::eventFilter(watched, event);
}

// ---- contract type ---------------------------------------------------------------

std::string NewRequestFrame::chosen_type() const {
    // The key is the item data set from each configured contract type's code, not the shown label.
    const int i = type_->currentIndex();
    return i < 0 ? std::string() : type_->itemData(i).toString().toStdString();
}

RadioRow* NewRequestFrame::radio_group(const std::string& key) const {
    // The role row is checked first, then the common questions, then the current type's questions;
    // a key found in none gives nullptr.
    if (key == "our_role") return role_;
    if (auto it = common_.find(key); it != common_.end()) return it->second;
    if (auto it = type_questions_.find(key); it != type_questions_.end()) return it->second;
    return nullptr;
}

void NewRequestFrame::on_type_chosen() {
    // All four rebuilds use the same key; the type questions get the engine's type for it, not the
    // raw key.
    const std::string key = chosen_type();
    rebuild_checklist(key);
    // The data-processing items belong to a DPA; the box stays usable so the
    // user can add them to any type.
    dpa_->setChecked(key == "dpa");
    // Rebuilt on every type change, so an earlier role choice is not kept.
    rebuild_role_group(key);
    rebuild_type_questions(risk::engine_type_for(key));
}

void NewRequestFrame::rebuild_checklist(const std::string& type_key) {
    // Cleared before reset_area deletes the old boxes, so the map never holds deleted widgets.
    checks_.clear();
    QGridLayout* grid = reset_area(checklist_area_);
    grid->setHorizontalSpacing(4);
    IntakeRequest probe;
    probe.type_key = type_key;
    // The items exactly as registration will store them (same key and label defaults).
    int row = 0;
    // The empty braces pass no further input, so the list depends only on the probe's type key and
    // the configuration.
    for (const RequestItem& item : build_checklist(probe, app_->cfg(), {})) {
        const QString text = q(item.is_required ? "【必須】" : "【任意】") + " " + q(item.item_label);
        auto* box = new QCheckBox(text, checklist_area_);
        box->setObjectName("check_" + q(item.item_key));
        grid->addWidget(box, row, 0);
        // A help text adds a muted hint in column 1 of the same row; items without one have a
        // single cell.
        if (!item.help_text.empty())
            grid->addWidget(muted_label(checklist_area_, "  ヒント: " + q(item.help_text),
                                        ("hint_" + item.item_key).c_str()),
                            row, 1);
        // complete() later reads each box by this key into the request's checklist inputs.
        checks_[item.item_key] = box;
        ++row;
    }
    grid->setColumnStretch(2, 1);
}

void NewRequestFrame::rebuild_role_group(const std::string& type_key) {
    // Removes the placeholder and the previous role row; role_ is reassigned right after, so it
    // never points at a deleted row for long.
    for (QWidget* w : role_holder_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete w;
    const auto options = risk::our_role_options(type_key);
    // The first offered option starts checked, so selected() is not empty for a fresh role row.
    role_ = new RadioRow(role_holder_, "our_role", options, options.front().code);
    role_holder_->layout()->addWidget(role_);
}

void NewRequestFrame::rebuild_type_questions(const std::string& engine_type) {
    // Cleared before the area is reset, for the same reason as checks_.
    type_questions_.clear();
    QGridLayout* grid = reset_area(type_area_);
    grid->setHorizontalSpacing(grid_->horizontalSpacing());
    grid->setVerticalSpacing(grid_->verticalSpacing());
    // Same minimum width as the main grid's label column, so type questions line up with the
    // common ones.
    grid->setColumnMinimumWidth(0, label_width_);
    grid->setColumnStretch(1, 1);
    const auto& questions = risk::type_questions(engine_type);
    // A type without questions gets a notice spanning both columns and leaves type_questions_
    // empty.
    if (questions.empty()) {
        grid->addWidget(muted_label(type_area_, q(NO_TYPE_QUESTIONS), "no_type_questions"), 0, 0, 1, 2);
        return;
    }
    int row = 0;
    for (const auto& question : questions) {
        auto* l = new QLabel(q(question.text), type_area_);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(l, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        auto* r = new RadioRow(type_area_, "q_" + q(question.key), question.options, question.preselected);
        type_questions_[question.key] = r;
        grid->addWidget(r, row++, 1);
    }
}

// ---- attachments -----------------------------------------------------------------

QStringList NewRequestFrame::attached_files() const {
    QStringList out;
    // The full path is kept in the user role; the visible text is only the file name.
    for (int i = 0; i < files_->count(); ++i) out << files_->item(i)->data(Qt::UserRole).toString();
    return out;
}

void NewRequestFrame::add_files(const QStringList& paths) {
    // An idle sign-out inside a refusal box takes the form down: nothing of it
    // is used after that box.
    const StillHere still_here(this);
    // Files are checked one at a time, so an earlier file in the same call is already in the list
    // when a later duplicate of it is compared.
    for (const QString& raw : paths) {
        // Empty entries are skipped, for example from a cancelled file dialog that returns an
        // empty list.
        if (raw.isEmpty()) continue;
        // Made absolute and cleaned first, so the refusal check and the stored path see one
        // spelling.
        const QString path = QDir::cleanPath(QFileInfo(raw).absoluteFilePath());
        if (auto refusal = attachment_refusal(app_->cfg(), path.toStdString())) {
            dialogs::show_error(this, q(*refusal));
            // Once the form is gone nothing more is added; otherwise the refused file is skipped
            // and the rest still go through.
            if (!still_here()) return;
            continue;
        }
        // The same file a second time (also under another spelling of its path) is left out.
        const QFileInfo info(path);
        const QStringList current = attached_files();
        // QFileInfo comparison treats two spellings of the same file as equal, so the repeat is
        // skipped without a message.
        if (std::any_of(current.begin(), current.end(), [&](const QString& p) { return QFileInfo(p) == info; }))
            continue;
        // Passing files_ as the list appends the item at the end.
        auto* item = new QListWidgetItem(info.fileName(), files_);
        // Stored in the user role, which attached_files reads back in list order.
        item->setData(Qt::UserRole, path);
        item->setToolTip(QDir::toNativeSeparators(path));
    }
}

void NewRequestFrame::pick_files() {
    QStringList patterns;
    // Each configured extension becomes a wildcard; an extension configured as ".pdf" gives the
    // pattern "*.pdf".
    for (const auto& ext : app_->cfg().accepted_extensions) patterns << "*" + q(ext);
    const QString filter = q("添付可能なファイル (") + patterns.join(' ') + q(");;すべてのファイル (*)");
    add_files(dialogs::get_open_file_names(this, q("添付ファイルを選択"), filter));
}

void NewRequestFrame::remove_selected_file() {
    const auto selected = files_->selectedItems();
    if (selected.isEmpty()) return;
    // Starts past the last row and keeps the smallest row of the selection, so exactly one item
    // goes even if several were selected.
    int first = files_->count();
    for (auto* item : selected) first = std::min(first, files_->row(item));
    // takeItem removes the item from the list and hands it over, so it is deleted here.
    delete files_->takeItem(first);
}

// ---- submitting ------------------------------------------------------------------

void NewRequestFrame::submit() {
    // Blocks a second submission while the first is still inside one of its modal questions.
    if (submitting_) return;
    const auto& session = get_current_session();
    // Without a session nothing happens at all: no message, and submitting_ is left untouched.
    if (!session) return;
    // Held outside the form: the form may be gone once a question returns.
    QPointer<NewRequestFrame> self(this);
    const std::function<bool()> still_here = StillHere(this);
    // From here on the flag is reset by Done's destructor on every way out, but only if the form
    // still exists.
    submitting_ = true;
    struct Done {
        QPointer<NewRequestFrame> form;
        ~Done() {
            // Goes through QPointer, because the form may have been deleted during a modal
            // question.
            if (form) form->submitting_ = false;
        }
    } done{self};
    auto in = collect_and_confirm(still_here);
    // Checked again before saving, since the last question may have been closed after a sign-out.
    if (in && still_here()) save(*in, still_here);
}

std::optional<IntakeRequest> NewRequestFrame::collect_and_confirm(const std::function<bool()>& still_here) {
    IntakeRequest in;
    in.type_key = chosen_type();
    // The label is only taken when a type is chosen; an empty key is refused just below anyway.
    if (!in.type_key.empty()) in.type_label = type_->currentText().toStdString();
    in.title = text_of(title_);
    in.counterparty = text_of(counterparty_);
    in.dept = text_of(dept_);
    in.note = note_->toPlainText().trimmed().toStdString();
    const std::string deadline = text_of(deadline_);

    // Shows the message, puts focus on the offending field and returns no request, so each failed
    // check both explains and points to the field.
    auto refuse = [this](QWidget* field, const QString& message) {
        dialogs::show_error(this, message);
        field->setFocus(Qt::OtherFocusReason);
        return std::nullopt;
    };
    auto required = [](const char* label) { return q(label) + ": " + q(S::NEW_MSG_REQUIRED); };
    // Checks run in order (type, title, deadline) and only the first failure is reported.
    if (in.type_key.empty()) return refuse(type_, required(S::NEW_LABEL_TYPE));
    if (in.title.empty()) return refuse(title_, required(S::NEW_LABEL_TITLE));
    if (!deadline.empty()) {
        // Exactly YYYY-MM-DD: no time part, no other separators.
        auto date = deadline.size() == 10 ? Date::parse(deadline) : std::nullopt;
        // The length check refuses shorter forms such as a one-digit month or day, even if the
        // parser would take them.
        if (!date) return refuse(deadline_, q(DEADLINE_FORMAT_ERROR));
        in.external_deadline = date;
    }

    // No attachments is allowed, but only after a yes in this question.
    if (files_->count() == 0 && !dialogs::ask_yes_no(this, q(CONFIRM_TITLE), q(S::NEW_MSG_NO_FILES))) return std::nullopt;
    // Answering the question does not mean the form survived it, so presence is checked
    // separately.
    if (!still_here()) return std::nullopt;

    // The suggestion is only checked while the box is still unticked; an already sensitive request
    // skips it.
    if (!sensitive_->isChecked()) {
        const SuggestResult s = check_sensitivity(app_->cfg(), in.type_key, in.title, in.counterparty, in.note);
        if (s.is_suggested) {
            const bool take = dialogs::SensitivitySuggestDialog::ask(this, q(s.reason()));
            if (!still_here()) return std::nullopt;
            // Accepting ticks the box, which complete() reads at save time; declining leaves it
            // unticked and goes on.
            if (take) sensitive_->setChecked(true);
        }
    }

    // The final confirmation; a no and a vanished form both end the submission without saving.
    if (!dialogs::ask_yes_no(this, q(CONFIRM_TITLE), q(S::NEW_MSG_CONFIRM)) || !still_here()) return std::nullopt;
    return in;
}

void NewRequestFrame::complete(IntakeRequest& r) const {
    // Read at save time, so a box ticked by the sensitivity suggestion is included.
    r.is_sensitive = sensitive_->isChecked();
    r.has_dpa = dpa_->isChecked();
    for (const QString& p : attached_files()) r.attached_files.push_back(p.toStdString());
    // One entry per checklist item of the current type, ticked or not.
    for (const auto& [key, box] : checks_) r.checklist_inputs[key] = box->isChecked();
}

void NewRequestFrame::save(IntakeRequest request, const std::function<bool()>& still_here) {
    // Taken before the overlay is shown and used both for registering and for the engine
    // hand-over.
    const std::string actor = get_current_user();
    complete(request);
    // The overlay is hidden on both the failure path and the success path before any dialog shows.
    dialogs::SavingOverlay overlay(app_);
    overlay.show();
    IntakeResult result;
    try {
        // Only an exception counts as failure here; a normal return means the case was registered.
        result = register_request(request, app_->cfg(), actor);
    } catch (const std::exception& e) {
        // The form stays (nothing typed is lost); a registration of unknown
        // outcome says to look in the list before sending it again.
        overlay.hide();
        log_form.exception(e, "依頼保存失敗");
        // Returning here keeps the form open with its input, and submitting_ is reset by the
        // caller's Done.
        report_write_failure(this, q("保存に失敗しました。"), e);
        return;
    }
    // The case is registered: nothing of the engine's part may undo or hide that.
    hand_over_to_engine(request, result, actor);
    // Hidden only after the engine hand-over, so the overlay covers both steps.
    overlay.hide();
    const QString done = q("依頼を受け付けました。\n受付番号: ") + q(result.request_id);
    // Registered, perhaps with something the user must know (and must not register again for).
    dialogs::show_done(this, done, result.warning);
    // Signed out while the box was open: the login screen stays.
    if (still_here()) app_->navigate_home();
}

std::pair<std::string, std::string> NewRequestFrame::risk_assessment(const std::string& type_key) const {
    // An unchosen or missing role row becomes risk::UNKNOWN instead of an empty string.
    const std::string role = role_ && !role_->selected().empty() ? role_->selected() : std::string(risk::UNKNOWN);
    mirevo::Answers common, typed;
    for (const auto& [key, r] : common_) common[key] = r->selected();
    for (const auto& [key, r] : type_questions_) typed[key] = r->selected();
    try {
        auto answers = mirevo::build_zelvix_answers(risk::engine_type_for(type_key), role, common, typed);
        // Evaluation runs only when answers could be built; a missing answer set or result leads
        // to the warning below.
        auto result = answers ? mirevo::evaluate_zelvix_answers(*answers) : std::nullopt;
        if (answers && result) return {answers->dump(), result->dump()};
    } catch (const std::exception& e) {
        log_form.warning("Zelvix リスク判定に失敗しました: %s", e.what());
        // Any exception from building or evaluating gives two empty JSON objects, so the hand-over
        // goes on without a result.
        return {"{}", "{}"};
    }
    // Reached when the engine gave no answers or no result without throwing.
    log_form.warning("Zelvix リスク判定に失敗しました");
    return {"{}", "{}"};
}

void NewRequestFrame::hand_over_to_engine(const IntakeRequest& in, const IntakeResult& result,
                                          const std::string& actor) const {
    // Computed from the widgets as they stand after registration, with the request's type key.
    auto [answers, risk_result] = risk_assessment(in.type_key);

    mirevo::CaseCopy copy;
    copy.case_id = result.request_id;
    copy.case_name = in.title;
    copy.contract_type = in.type_key;
    copy.counterparty = in.counterparty;
    copy.department = in.dept;
    copy.requester_name = actor;
    copy.is_sensitive = in.is_sensitive;
    copy.folder_path = result.folder_path;
    copy.notes = in.note;
    copy.zelvix_answers_json = answers;
    copy.zelvix_result_json = risk_result;
    // A failed hand-over is only logged, because the case is already registered.
    if (!mirevo::receive_talvern_case_auto(copy)) log_form.warning("Mirevo 連携に失敗しました（受付は完了済み）");

    // The stored copies as the engine's first contract-file versions; the
    // facade logs the outcome and ignores a failure.
    std::vector<mirevo::CreatedFile> files;
    // Pairs each stored file's original name with the path it was stored under.
    for (const FileRecord& f : result.stored_files) files.push_back({f.original_name, f.stored_path});
    // Called only when registration stored at least one file.
    if (!files.empty()) mirevo::add_contract_files_on_create(result.request_id, files, actor);
}

}  // namespace talvern::ui
