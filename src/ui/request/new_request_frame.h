#pragma once
// The new request form: case data, the risk questionnaire for the review
// engine, the submission checklist of the chosen contract type and the
// attached files, in one scrolling page. Submitting checks the input, offers
// the sensitive folder when the texts suggest it, asks for confirmation,
// registers the case through the intake service, hands it and the answers to
// the review engine (each step guarded) and returns to the home screen.
//
// Object names: "contract_type", "title", "counterparty", "dept",
// "external_deadline", "note", "has_dpa", "is_sensitive"; the radio groups
// "our_role" and "q_<question key>", each radio "<group>_<code>";
// "type_question_area", "no_type_questions"; "checklist_area" with
// "check_<item key>" and "hint_<item key>"; "file_list", "add_file_button",
// "remove_file_button", "submit_button", "cancel_button"; the section
// headings "risk_heading", "checklist_heading", "files_heading".
#include "core/services/intake_dto.h"
#include "core/services/risk_questionnaire.h"
#include "ui/shell/screen.h"

#include <QListWidget>
#include <QWidget>

#include <map>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace talvern::ui {

namespace request_form {

// One row of radio buttons; each button's object name is the row's name, "_"
// and the option's code.
class RadioRow : public QWidget {
    Q_OBJECT
public:
    RadioRow(QWidget* parent, const QString& name, const std::vector<risk::Choice>& options,
             const std::string& preselected);
    // Code of the chosen option; empty when none is chosen.
    std::string selected() const;
    // Chooses the option with this code; false when the row has none.
    bool select(const std::string& code);
    std::vector<std::string> codes() const;
    std::vector<std::string> labels() const;

private:
    QButtonGroup* group_ = nullptr;
};

// The list of attached files. It also takes files dropped from the file
// manager and hands their local paths on; what happens to them is the form's
// business (the same checks as the file picker).
class AttachmentList : public QListWidget {
    Q_OBJECT
public:
    explicit AttachmentList(QWidget* parent);

signals:
    void files_dropped(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace request_form

class NewRequestFrame : public Screen {
    Q_OBJECT
public:
    explicit NewRequestFrame(App* app, QWidget* parent = nullptr);

    // Full paths of the attached files, in list order.
    QStringList attached_files() const;
    // Checks each file in turn (extension, size, not yet attached) and
    // appends the accepted ones; a refusal shows its own error box.
    void add_files(const QStringList& paths);
    // The contract-type key chosen in the combo box; empty while none is.
    std::string chosen_type() const;
    // The radio group of a questionnaire item ("our_role" or a question key).
    request_form::RadioRow* radio_group(const std::string& key) const;
    QScrollArea* scroll_area() const { return scroll_; }

    // The buttons' actions.
    void pick_files();
    void remove_selected_file();
    void submit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QLabel* add_field_label(int row, const char* text);
    QLabel* add_section(int& row, const char* text, const char* object_name);
    void on_type_chosen();
    void rebuild_checklist(const std::string& type_key);
    void rebuild_role_group(const std::string& type_key);
    void rebuild_type_questions(const std::string& engine_type);

    // Submitting up to the saving: the input checks and the questions. The
    // typed case data (the rest of the request is read when saving); no value
    // when the user stopped or an input was refused.
    // `still_here` tells, after each question, that the form and its signed-in
    // user are still there: an idle sign-out while a question is open ends
    // the submission, whatever is answered later at that PC.
    std::optional<IntakeRequest> collect_and_confirm(const std::function<bool()>& still_here);
    // Adds what the boxes, the checklist and the file list hold.
    void complete(IntakeRequest& request) const;
    void save(IntakeRequest request, const std::function<bool()>& still_here);
    // The answers and the risk result, both as JSON text ("{}" when the engine
    // cannot give them).
    std::pair<std::string, std::string> risk_assessment(const std::string& type_key) const;
    void hand_over_to_engine(const IntakeRequest& request, const IntakeResult& result, const std::string& actor) const;

    QScrollArea* scroll_ = nullptr;
    QWidget* canvas_ = nullptr;
    QGridLayout* grid_ = nullptr;
    int label_width_ = 0;

    QComboBox* type_ = nullptr;
    QLineEdit* title_ = nullptr;
    QLineEdit* counterparty_ = nullptr;
    QLineEdit* dept_ = nullptr;
    QLineEdit* deadline_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    QCheckBox* dpa_ = nullptr;
    QCheckBox* sensitive_ = nullptr;

    QWidget* role_holder_ = nullptr;
    request_form::RadioRow* role_ = nullptr;
    std::map<std::string, request_form::RadioRow*> common_;
    QWidget* type_area_ = nullptr;
    std::map<std::string, request_form::RadioRow*> type_questions_;

    QWidget* checklist_area_ = nullptr;
    std::map<std::string, QCheckBox*> checks_;  // item key → its box

    request_form::AttachmentList* files_ = nullptr;
    bool submitting_ = false;
};

}  // namespace talvern::ui
