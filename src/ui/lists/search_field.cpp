/*
 * Holds back the line edit's text changes until its single-shot timer runs out or Return is
 * pressed, then emits the simplified text only when it differs from the text last reported.
 */
#include "ui/lists/search_field.h"

#include <QTimer>

namespace talvern::ui {

CaseSearchField::CaseSearchField(QWidget* parent) : QLineEdit(parent) {
    setObjectName("case_search");
    setPlaceholderText(QString::fromUtf8("件名・相手方・受付番号などで検索"));
    setClearButtonEnabled(true);
    setMinimumWidth(280);
    pause_ = new QTimer(this);
    pause_->setSingleShot(true);
    pause_->setInterval(PAUSE_MS);
    // Each keystroke restarts the timer, so the pause counts from the last key rather than the
    // first.
    connect(this, &QLineEdit::textChanged, pause_, qOverload<>(&QTimer::start));
    connect(pause_, &QTimer::timeout, this, &CaseSearchField::flush);
    connect(this, &QLineEdit::returnPressed, this, &CaseSearchField::flush);
}

bool CaseSearchField::pending() const { return pause_->isActive(); }

void CaseSearchField::flush() {
    pause_->stop();
    // Blanks around the words change nothing; no second read for them.
    const QString now = text().simplified();
    if (now == reported_) return;
    reported_ = now;
    emit search_changed(now);
}

}  // namespace talvern::ui
