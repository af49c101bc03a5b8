/*
 * Builds the widgets that show a case's return cycle. Each make_* function creates a fresh widget
 * under the parent, fills it from the records it is given, and returns it for the caller to place;
 * none keeps state between calls. What to show is chosen by the return_service helpers (next step,
 * active file, latest send-back, last legal revision, latest re-submission), and this file only
 * lays out their results. Colours come from small lookups keyed by the step or the send-back kind.
 * Each empty case shows a grey placeholder under a fixed object name.
 */
#include "ui/detail/return_display.h"

#include "core/foundation/strings.h"
#include "core/services/return_service.h"
#include "ui/detail/detail_section.h"
#include "ui/shell/theme.h"
#include "ui/widgets/themed_widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace talvern::ui {

namespace {

constexpr const char* GREY = "#9E9E9E";
constexpr const char* NOTE_TEXT = "#4E342E";

QString u(const char* text) { return QString::fromUtf8(text); }

// Creates a named container with no margins and 4px spacing. It returns the widget and passes its
// layout back through `v`, which callers then fill.
QWidget* column(QWidget* parent, const char* name, QVBoxLayout*& v) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    return w;
}

// Appends the version only when it is positive. For example, version 2 gives "name v2", while
// version 0 shows the bare name.
QString versioned(const FileRecord& f) {
    return qs(f.original_name) + (f.version > 0 ? " v" + QString::number(f.version) : QString());
}

struct NextStepStyle {
    const char* color;
    const char* background;
};
// The two awaiting steps and CounterpartySent break out to the shared pair after the switch. That
// return also covers any value the cases do not list.
NextStepStyle next_step_style(NextStep step) {
    switch (step) {
        case NextStep::Completed: return {"#757575", "#F5F5F5"};
        case NextStep::WaitingForYou: return {"#BF360C", "#FFF3E0"};
        case NextStep::SendRevision: return {"#1B5E20", "#E8F5E9"};
        case NextStep::AwaitingReception: return {"#424242", "#FAFAFA"};
        case NextStep::AwaitingLegal:
        case NextStep::AwaitingReview:
        case NextStep::CounterpartySent: break;
    }
    return {"#1565C0", "#E3F2FD"};
}

struct SendBackStyle {
    const char* background;
    const char* text;
    const char* accent;
};
// Reject and Conditional each get their own palette; every other kind shares the third one.
SendBackStyle send_back_style(SendBack::Kind kind) {
    if (kind == SendBack::Kind::Reject) return {"#FFEBEE", "#B71C1C", "#C62828"};
    if (kind == SendBack::Kind::Conditional) return {"#FFF8E1", "#E65100", "#F57F17"};
    return {"#E8EAF6", "#1A237E", "#3949AB"};
}

// A bold caption ("理由: ") beside a wrapped text.
void add_captioned(QWidget* parent, QVBoxLayout* v, const char* caption, const std::string& text, const char* color,
                   const char* name) {
    // The caption is top-aligned so it stays level with the body's first line when the body wraps.
    auto* row = new QHBoxLayout;
    row->addWidget(text_label(parent, u(caption) + ": ", color, 0, true), 0, Qt::AlignTop);
    // The body takes stretch factor 1, so it fills the rest of the row beside the caption.
    auto* body = text_label(parent, qs(text), color, 0, false, 600);
    body->setObjectName(name);
    selectable(body);
    row->addWidget(body, 1);
    v->addLayout(row);
}

}  // namespace

QWidget* make_next_step_section(QWidget* parent, const Request& request, const std::vector<FileRecord>& files) {
    QVBoxLayout* v = nullptr;
    QWidget* w = column(parent, "NextStepSection", v);
    v->addWidget(section_heading(w, u(S::SALES_LABEL_NEXT_ACTION)));
    // The band colour and the message come from the same step value, so they always match.
    const NextStep step = next_step(request, files);
    const NextStepStyle st = next_step_style(step);
    QFrame* b = framed_band(w, "NextStepBand", st.background);
    auto* bv = new QVBoxLayout(b);
    auto* text = text_label(b, qs(next_step_message(step)), st.color, 10, true, 500);
    text->setObjectName("NextStepText");
    bv->addWidget(text);
    v->addWidget(b);
    return w;
}

QWidget* make_file_to_use_section(QWidget* parent, const SectionHost& host, const std::vector<FileRecord>& files) {
    QVBoxLayout* v = nullptr;
    QWidget* w = column(parent, "FileToUseSection", v);
    v->addWidget(section_heading(w, u(S::SALES_LABEL_ACTIVE_FILE)));
    auto file = requester_active_file(files);
    // The placeholder reuses the object name "FileToUseName", so the label can be found whether or
    // not a file exists.
    if (!file) {
        auto* none = text_label(w, u(S::SALES_LABEL_NO_FILE), GREY);
        none->setObjectName("FileToUseName");
        v->addWidget(none);
        return w;
    }
    auto* row = new QHBoxLayout;
    auto* name = text_label(w, versioned(*file), nullptr, 0, true);
    name->setObjectName("FileToUseName");
    row->addWidget(name);
    auto* kind = text_label(w, "  (" + qs(FileKind::label(file->kind)) + ")", "#5C6BC0");
    kind->setObjectName("FileToUseKind");
    row->addWidget(kind);
    row->addWidget(open_button(w, host, *file));
    row->addStretch();
    v->addLayout(row);
    return w;
}

QWidget* make_send_back_section(QWidget* parent, const SectionHost& host, const std::vector<StatusEntry>& history,
                                const std::vector<ReturnNote>& notes, const std::vector<FileRecord>& files) {
    QVBoxLayout* v = nullptr;
    QWidget* w = column(parent, "SendBackSection", v);
    v->addWidget(section_heading(w, u(S::SALES_LABEL_RETURN_DISPLAY)));
    auto entry = latest_send_back_entry(history);
    const ReturnNote* note = notes.empty() ? nullptr : &notes.front();  // newest first
    auto revision = last_legal_revision(files);
    // The placeholder appears only when all three are absent. Otherwise each present part shows on
    // its own, in the order send-back, note, file.
    if (!entry && !note && !revision) {
        auto* none = text_label(w, u(S::SALES_LABEL_RETURN_NONE), GREY);
        none->setObjectName("SendBackNone");
        v->addWidget(none);
        return w;
    }
    if (entry) {
        const SendBack sb = read_send_back(*entry);
        const SendBackStyle st = send_back_style(sb.kind);
        QFrame* box = framed_band(w, "SendBackBox", st.background);
        auto* bv = new QVBoxLayout(box);
        auto* first = new QHBoxLayout;
        auto* source = text_label(box, u(S::SALES_LABEL_RETURN_INFO_SOURCE) + ": " + qs(sb.source), st.text, 9);
        source->setObjectName("SendBackSource");
        first->addWidget(source);
        first->addSpacing(12);
        auto* kind = text_label(box, u(S::SALES_LABEL_RETURN_INFO_KIND) + ": " + qs(sb.kind_label), st.accent, 0, true);
        kind->setObjectName("SendBackKind");
        first->addWidget(kind);
        first->addStretch();
        bv->addLayout(first);
        // The reason and condition rows are each added only when their text is non-empty.
        if (!sb.reason.empty()) add_captioned(box, bv, S::SALES_LABEL_RETURN_INFO_REASON, sb.reason, st.text, "SendBackReason");
        if (!sb.condition.empty())
            add_captioned(box, bv, S::SALES_LABEL_RETURN_INFO_CONDITION, sb.condition, st.text, "SendBackCondition");
        v->addWidget(box);
    }
    // A newest note with an empty body shows nothing, not even its header line.
    if (note && !note->body.empty()) {
        QString header = u(S::SALES_LABEL_LEGAL_COMMENT) + "  ";
        // The time is left out of the header when the note has no creation time.
        if (note->created_at) header += detail_widgets::minutes(note->created_at) + "  ";
        header += qs(note->author);
        v->addWidget(text_label(w, header, GREY, 9));
        auto* body = text_label(w, qs(note->body), NOTE_TEXT, 0, false, 480);
        body->setObjectName("SendBackLegalComment");
        selectable(body);
        v->addWidget(body);
    }
    if (revision) {
        auto* row = new QHBoxLayout;
        row->addWidget(text_label(w, u(S::SALES_LABEL_RETURN_FILE)));
        auto* name = text_label(w, versioned(*revision), nullptr, 0, true);
        name->setObjectName("SendBackFile");
        row->addWidget(name);
        row->addWidget(open_button(w, host, *revision));
        row->addStretch();
        v->addLayout(row);
    }
    return w;
}

QWidget* make_returned_content_section(QWidget* parent, const std::vector<ReturnNote>& notes,
                                       const std::vector<FileRecord>& files) {
    QVBoxLayout* v = nullptr;
    QWidget* w = column(parent, "ReturnedContentSection", v);
    v->addWidget(section_heading(w, u(S::DETAIL_LABEL_RETURN_NOTES)));
    if (notes.empty()) {
        auto* none = text_label(w, u(S::DETAIL_LABEL_RETURN_NOTES_NONE), GREY);
        none->setObjectName("ReturnedContentNone");
        v->addWidget(none);
        return w;
    }
    for (const auto& n : notes) {
        QString header = "  " + detail_widgets::minutes(n.created_at) + "  " + qs(n.author) + ":";
        // Scans the files for each note, and every file whose id matches appends its name. A
        // target id that matches no file adds nothing to the header.
        if (n.target_file_id)
            for (const auto& f : files)
                if (f.id == *n.target_file_id) header += "  ← " + qs(f.original_name);
        auto* h = text_label(w, header, "#4A148C", 9, true);
        h->setObjectName("ReturnedNoteHeader");
        v->addWidget(h);
        auto* body = text_label(w, qs(n.body), NOTE_TEXT, 0, false, 520);
        body->setObjectName("ReturnedNoteBody");
        selectable(body);
        body->setContentsMargins(20, 0, 0, 0);
        v->addWidget(body);
    }
    return w;
}

QWidget* make_resubmission_band(QWidget* parent, const std::vector<StatusEntry>& history,
                                const std::vector<ReturnNote>& notes) {
    // The band is skipped entirely, and the caller must then handle nullptr.
    auto latest = latest_resubmission(history, notes);
    if (!latest) return nullptr;
    // A missing type becomes an empty string, which matches neither constant below, so it takes
    // the grey colour.
    const std::string type = latest->resubmission.resubmission_type.value_or("");
    const char* color = type == ResubmissionType::REVISED_FILE       ? "#1565C0"
                        : type == ResubmissionType::EXPLANATION_ONLY ? "#E65100"
                                                                     : "#616161";
    QFrame* b = framed_band(parent, "ResubmissionBand", "#FFF8E1", color, 2);
    auto* grid = new QGridLayout(b);
    int row = 0;
    // caption() places column 0 of the current row without moving on; value() fills column 1 and
    // then advances the row. Every caption must therefore be followed by exactly one value, or
    // later rows shift.
    auto caption = [&](const char* text) {
        auto* l = text_label(b, u(text) + ":", nullptr, 9);
        l->setAlignment(Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(l, row, 0);
    };
    auto value = [&](QLabel* l, const char* name) {
        l->setObjectName(name);
        grid->addWidget(l, row++, 1);
    };
    // The heading spans both columns and takes row 0.
    grid->addWidget(text_label(b, u("▼ ") + u(S::LEGAL_LABEL_LATEST_RESUBMIT), color, 10, true), row++, 0, 1, 2);
    caption(S::LEGAL_LABEL_RESUBMIT_TYPE);
    value(text_label(b, qs(resubmission_type_label(type)), color, 0, true), "ResubmissionType");
    // The time row is added only when a change time is recorded; otherwise the comment row moves
    // up.
    if (latest->resubmission.changed_at) {
        caption("再送日時");
        value(text_label(b, detail_widgets::minutes(latest->resubmission.changed_at)), "ResubmissionTime");
    }
    caption(S::LEGAL_LABEL_SALES_COMMENT);
    const std::string& comment = latest->resubmission.resubmission_comment;
    value(comment.empty() ? text_label(b, u("（コメントなし）"), GREY) : selectable(text_label(b, qs(comment), nullptr, 0, false, 560)),
          "ResubmissionComment");
    // A one-pixel rule in the type's colour separates the re-submission above from the send-back
    // it answers below.
    auto* line = new QFrame(b);
    line->setFixedHeight(1);
    set_background(line, theme::color(color));
    grid->addWidget(line, row++, 0, 1, 2);
    // With no answered note, both rows below show grey "no record" placeholders.
    const ReturnNote* note = latest->answered ? &*latest->answered : nullptr;
    caption(S::LEGAL_LABEL_PREV_REVISION_EXP);
    value(note ? text_label(b, qs(revision_expectation_label(note->revision_expectation_type)))
               : text_label(b, u("（記録なし）"), GREY),
          "ResubmissionPrevExpectation");
    caption(S::LEGAL_LABEL_PREV_RETURN_REASON);
    value(note && !note->body.empty() ? selectable(text_label(b, qs(note->body), nullptr, 0, false, 560))
                                      : text_label(b, u("（理由記録なし）"), GREY),
          "ResubmissionPrevReason");
    // Only the value column stretches, so the captions stay compact.
    grid->setColumnStretch(1, 1);
    return b;
}

}  // namespace talvern::ui
