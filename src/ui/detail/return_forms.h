#pragma once
// The two forms of the return cycle: legal's "修正版を返却する" (a revised
// file and/or a note, with what legal expects back) and the requester's
// "契約書の再提出" (a new contract file, or an explanation only). Each checks
// its input, writes through the return service under the saving overlay,
// reports, and shows the case again.
#include "ui/detail/cycle_widgets.h"

#include <QWidget>

#include <string>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace talvern::ui {

class ReturnForm : public QWidget {
    Q_OBJECT
public:
    ReturnForm(QWidget* parent, SectionHost host, std::string status);

    void pick_file();
    // The legal return with the form's inputs (also "営業へ差戻し" of the legal manager).
    void submit();

    QString chosen_file() const { return file_; }
    std::string expectation() const;

private:
    void update_expectations();

    SectionHost host_;
    std::string status_;
    QString file_;
    QLabel* file_label_ = nullptr;
    QLineEdit* memo_ = nullptr;
    QButtonGroup* expectations_ = nullptr;
    QRadioButton* must_revise_ = nullptr;
    QRadioButton* explanation_ = nullptr;
    QRadioButton* either_ = nullptr;
};

class ResubmitForm : public QWidget {
    Q_OBJECT
public:
    ResubmitForm(QWidget* parent, SectionHost host);

    void pick_file();
    void submit();

    QString chosen_file() const { return file_; }
    std::string type() const;
    std::string kind() const;

private:
    void on_type();

    SectionHost host_;
    QString file_;
    QRadioButton* revised_ = nullptr;
    QRadioButton* explanation_ = nullptr;
    QRadioButton* kind_original_ = nullptr;
    QRadioButton* kind_counterparty_ = nullptr;
    QLabel* file_label_ = nullptr;
    QPushButton* pick_ = nullptr;
    QLabel* comment_label_ = nullptr;
    QPlainTextEdit* comment_ = nullptr;
    QCheckBox* urgent_ = nullptr;
    QLabel* hint_ = nullptr;
};

}  // namespace talvern::ui
