#pragma once
// One save of a dialog or a form: the work runs under the saving overlay; a
// refusal of an input check (AdminRefusal) shows its own text in the error
// line; any other failure is logged and shown there as "エラー: <text>". The
// entered values stay for the user to correct.
#include <exception>
#include <functional>

class QLabel;
class QString;
class QWidget;

namespace talvern {
class Logger;
}

namespace talvern::ui {

// True when the work went through. failure_log names the failure in the log.
bool run_guarded_save(QWidget* overlay_parent, QLabel* error_line, const Logger& log, const char* failure_log,
                      const std::function<void()>& work);

// The box after a write that threw: "<failure>\n<cause>" as an error, but a
// write whose outcome nobody can tell (perhaps stored) as a warning of its
// own, without calling it failed.
void report_write_failure(QWidget* parent, const QString& failure, const std::exception& error);

}  // namespace talvern::ui
