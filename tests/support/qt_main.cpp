// GoogleTest entry for widget tests: one QApplication for the whole run.
#include "ui/shell/dialogs.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Nobody closes a box in a test run: one that no answer was queued for
    // fails the running test at once instead of waiting forever.
    talvern::ui::dialogs::set_unexpected_handler([](const QString& title, const QString& text) {
        ADD_FAILURE() << "unexpected box \"" << title.toStdString() << "\": " << text.toStdString();
    });
    return RUN_ALL_TESTS();
}
