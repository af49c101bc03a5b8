/*
 * The capture mode's window-side operations: fixing the window's size and place, jumping to a
 * named route, grabbing the window into an image file, cropping a saved image by ratios, and scene
 * steps that set controls on a shown screen. Routes come from the capture module's route table.
 * Screens and controls are reached only through the App window, by registered screen key, by
 * widget class or by object name. Each public function catches its own exceptions and logs them,
 * so a caller sees only a false result. Tab selection after navigation is deferred through a
 * single-shot timer so that it runs after the screen is built.
 */
#include "ui/capture/capture_navigation.h"

#include "core/foundation/log.h"
#include "core/foundation/paths.h"
#include "ui/shell/app.h"
#include "ui/shell/screen.h"
#include "ui/widgets/themed_widgets.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QAbstractButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace talvern::ui {

namespace {
// Every line of the capture mode goes to this one logger, and each message carries the "[CAPTURE]"
// prefix.
const Logger log_capture("capture_mode");

// A missing key gives the fallback, so an empty config yields the 1280x800 window at 50,50 used by
// configure_capture_mode.
int value_or(const WindowConfig& cfg, const char* key, int fallback) {
    auto it = cfg.find(key);
    return it == cfg.end() ? fallback : it->second;
}
// Same lookup for crop ratios; missing left and top ratios give 0.0, missing right and bottom
// ratios give 1.0, so an empty template keeps the whole image.
double ratio_or(const CropTemplate& t, const char* key, double fallback) {
    auto it = t.find(key);
    return it == t.end() ? fallback : it->second;
}
// QDir::mkpath also returns true when the folder already exists, so only a folder that cannot be
// made fails the save.
bool ensure_parent(const QString& path) {
    QFileInfo info(path);
    return QDir().mkpath(info.absolutePath());
}
}  // namespace

void configure_capture_mode(App& app, const WindowConfig& window_cfg) {
    int w = value_or(window_cfg, "width", 1280);
    int h = value_or(window_cfg, "height", 800);
    int x = value_or(window_cfg, "x", 50);
    int y = value_or(window_cfg, "y", 50);
    app.setMinimumSize(0, 0);
    app.setFixedSize(w, h);
    app.move(x, y);
    app.set_capture_mode(true);
    log_capture.info("[CAPTURE] Window fixed: %dx%d+%d+%d", w, h, x, y);
}

// A route that is not found logs the full list of route names joined by ", " so the caller can see
// what was available.
bool navigate_route(App& app, const std::string& route_name, const talvern::capture::DemoCases* demo_cases) {
    auto route = talvern::capture::find_route(route_name, demo_cases);
    if (!route) {
        std::string all;
        for (const auto& n : talvern::capture::list_routes(demo_cases)) all += (all.empty() ? "" : ", ") + n;
        log_capture.error("[CAPTURE] Unknown route: %s", route_name.c_str());
        log_capture.info("[CAPTURE] Available routes: %s", all.c_str());
        return false;
    }
    try {
        // The role is set before the action so that the screen the action shows is built for that
        // role.
        if (route->ui_role) app.set_role_and_navigate(*route->ui_role);
        const std::string& a = route->action;
        if (a == "show_role_select") app.show_role_select();
        else if (a == "show_legal_role_select") app.show_legal_role_select();
        else if (a == "show_home_requester") app.show_home_requester();
        else if (a == "show_home_legal") app.show_home_legal();
        else if (a == "show_home_approver") app.show_home_approver();
        else if (a == "show_home_auditor") app.show_home_auditor();
        else if (a == "show_new_request") app.show_new_request();
        else if (a == "show_settings") app.show_settings();
        else if (a == "show_detail")
            app.show_detail(talvern::capture::demo_request_id(route->case_key, demo_cases), route->detail_role);
        else if (a == "show_audit_detail")
            app.show_audit_detail(talvern::capture::demo_request_id(route->case_key, demo_cases));
        // The tab is picked 200 ms later so the screen shown above exists by then; the
        // show_home_auditor action targets the auditor home, and every other action targets the
        // requester home. The timer lives on the app, so it is dropped if the app goes away first.
        if (route->select_tab >= 0) {
            std::string key = a == "show_home_auditor" ? "home_auditor" : "home_requester";
            int tab = route->select_tab;
            App* target = &app;
            schedule_capture_callback(app, 200, [target, key, tab] { select_notebook_tab(*target, key, tab); });
        }
        log_capture.info("[CAPTURE] Navigated to route: %s (role=%s)", route_name.c_str(),
                         route->ui_role ? route->ui_role->c_str() : "None");
        return true;
    } catch (const std::exception& e) {
        log_capture.exception(e, "[CAPTURE] Navigation failed for route: %s", route_name.c_str());
        return false;
    }
}

bool capture_window(App& app, const std::string& output_path) {
    try {
        // Pending paint events are run first so the grab shows the screen the route just switched
        // to.
        QApplication::processEvents();
        // Qualified as QWidget::screen because App has its own screen(key) lookup by screen name.
        QScreen* screen = app.QWidget::screen();
        if (!screen) {
            log_capture.error("[CAPTURE] Capture failed: no screen to grab");
            return false;
        }
        // What the screen shows of the window; a platform that cannot grab
        // the screen gives nothing, and that is a failed capture.
        QPixmap shot = screen->grabWindow(app.winId());
        if (shot.isNull()) {
            log_capture.error("[CAPTURE] Capture failed: the screen cannot be grabbed here");
            return false;
        }
        QString path = QString::fromStdString(output_path);
        if (!ensure_parent(path) || !shot.save(path)) throw std::runtime_error("画像を保存できません: " + output_path);
        log_capture.info("[CAPTURE] Saved: %s (%dx%d)", output_path.c_str(), shot.width(), shot.height());
        return true;
    } catch (const std::exception& e) {
        log_capture.exception(e, "[CAPTURE] Capture failed");
        return false;
    }
}

bool crop_image(const std::string& input_path, const std::string& output_path, const CropTemplate& tmpl) {
    try {
        QImage img(QString::fromStdString(input_path));
        if (img.isNull()) throw std::runtime_error("画像を開けません: " + input_path);
        int w = img.width(), h = img.height();
        // Each edge is its ratio times the image size, truncated to int; for example, a 1280x800
        // image with left_ratio 0.1 and defaults elsewhere gives left 128, right 1280, and a
        // 1152x800 crop.
        int left = static_cast<int>(w * ratio_or(tmpl, "left_ratio", 0.0));
        int top = static_cast<int>(h * ratio_or(tmpl, "top_ratio", 0.0));
        int right = static_cast<int>(w * ratio_or(tmpl, "right_ratio", 1.0));
        int bottom = static_cast<int>(h * ratio_or(tmpl, "bottom_ratio", 1.0));
        // A template whose right edge is not past its left, or whose bottom is not below its top,
        // is refused rather than saved as an empty image.
        if (right <= left || bottom <= top) throw std::runtime_error("切り抜き範囲が空です");
        QImage out = img.copy(left, top, right - left, bottom - top);
        QString path = QString::fromStdString(output_path);
        if (!ensure_parent(path) || !out.save(path)) throw std::runtime_error("画像を保存できません: " + output_path);
        log_capture.info("[CAPTURE] Cropped: %s → %s (%dx%d)", input_path.c_str(), output_path.c_str(), out.width(),
                         out.height());
        return true;
    } catch (const std::exception& e) {
        log_capture.exception(e, "[CAPTURE] Crop failed: %s", input_path.c_str());
        return false;
    }
}

void schedule_capture_callback(App& app, int delay_ms, std::function<void()> callback) {
    // Tying the timer to the app means the callback is not run if the app has been destroyed
    // before the delay ends.
    QTimer::singleShot(delay_ms, &app, std::move(callback));
    log_capture.info("[CAPTURE] Scheduled callback in %d ms", delay_ms);
}

bool select_notebook_tab(App& app, const std::string& screen_key, int index) {
    Screen* s = app.screen(screen_key);
    // findChild searches the whole subtree, so the first tab widget anywhere inside the screen is
    // used.
    QTabWidget* tabs = s ? s->findChild<QTabWidget*>() : nullptr;
    if (!tabs || index < 0 || index >= tabs->count()) {
        log_capture.warning("[CAPTURE] Notebook tab %d not found in %s", index, screen_key.c_str());
        return false;
    }
    tabs->setCurrentIndex(index);
    log_capture.info("[CAPTURE] Selected tab %d of %s", index, screen_key.c_str());
    return true;
}

bool run_first_card_action(App& app, const std::string& screen_key) {
    Screen* s = app.screen(screen_key);
    // Only the first HoverCard found in the screen's subtree is clicked, and click() runs its
    // handlers as a user's click would.
    HoverCard* card = s ? s->findChild<HoverCard*>() : nullptr;
    if (!card) {
        log_capture.warning("[CAPTURE] Count card not found in %s", screen_key.c_str());
        return false;
    }
    card->click();
    log_capture.info("[CAPTURE] Ran the first count card of %s", screen_key.c_str());
    return true;
}

namespace {
// The detail screen is known by its class name: the capture side reaches the
// screens only through the window and their object names.
bool is_detail_screen(const QWidget* w) {
    // The match is on the suffix of the class name, so any screen class ending in "DetailFrame"
    // counts.
    return w && QString(w->metaObject()->className()).endsWith("DetailFrame");
}

// A control of the detail screen by object name; logs the warning the scene
// operations give when the screen or the control is missing.
template <class T>
T* detail_control(App& app, const char* name, const char* purpose) {
    // Each lookup starts from the detail screen, so a control with the same object name elsewhere
    // in the window is never picked.
    QWidget* detail = find_detail_screen(app);
    if (!detail) {
        log_capture.warning("[CAPTURE] DetailFrame not found for %s", purpose);
        return nullptr;
    }
    T* control = detail->findChild<T*>(name);
    if (!control) log_capture.warning("[CAPTURE] %s not found for %s", name, purpose);
    return control;
}

// Scrolls the workspace so that the control the scene set is in the picture.
void bring_into_view(QWidget* control) {
    // The search walks up from the control and stops at the nearest enclosing scroll area; the 50
    // and 150 are the horizontal and vertical margins kept around it.
    for (QWidget* w = control->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            area->ensureWidgetVisible(control, 50, 150);
            return;
        }
}

// Checks a radio button or check box as a click would, so its handlers run.
bool choose(App& app, const char* name, const char* purpose) {
    auto* button = detail_control<QAbstractButton>(app, name, purpose);
    if (!button) return false;
    // The button is clicked only when it is unchecked, because clicking a checked check box would
    // turn it off again.
    if (!button->isChecked()) button->click();
    bring_into_view(button);
    return true;
}
}  // namespace

QWidget* find_detail_screen(App& app) {
    // The current screen is preferred; otherwise, all descendants of the window are searched and
    // the first visible detail screen is returned.
    if (is_detail_screen(app.current_screen())) return app.current_screen();
    for (QWidget* w : app.findChildren<QWidget*>())
        if (is_detail_screen(w) && w->isVisible()) return w;
    return nullptr;
}

bool set_resubmit_type(App& app, const std::string& type) {
    // Any type other than "explanation_only" selects the revised-file button.
    const char* name = type == "explanation_only" ? "ResubmitTypeExplanation" : "ResubmitTypeRevised";
    if (!choose(app, name, "resubmit type")) return false;
    log_capture.info("[CAPTURE] Resubmit type set: %s", type.c_str());
    return true;
}

bool fill_return_memo(App& app, bool with_expectation) {
    const char* purpose = "return form";
    auto* memo = detail_control<QLineEdit>(app, "ReturnMemo", purpose);
    if (!memo) return false;
    // The memo stays filled even if the expectation button below is missing and the call returns
    // false.
    memo->setText(QString::fromUtf8("損害賠償条項の上限額について修正をお願いします。"));
    memo->setCursorPosition(0);  // the picture shows the memo from its start
    bring_into_view(memo);
    if (with_expectation && !choose(app, "ReturnExpectation_must_revise", purpose)) return false;
    log_capture.info("[CAPTURE] Return memo filled%s", with_expectation ? " (must_revise)" : "");
    return true;
}

bool set_decision(App& app, const std::string& decision) {
    // Any decision other than "reject" or "conditional" selects approve.
    const char* name = decision == "reject"        ? "DecisionReject"
                       : decision == "conditional" ? "DecisionConditional"
                                                   : "DecisionApprove";
    if (!choose(app, name, "decision")) return false;
    log_capture.info("[CAPTURE] Decision set: %s", decision.c_str());
    return true;
}

// A route that is not named here needs no scene and is left as navigation showed it; the results
// of the scene steps are logged but not returned.
void apply_route_scene(App& app, const std::string& route) {
    if (route == "sales_home_filtered") run_first_card_action(app, "home_requester");
    else if (route == "approver_home_filtered") run_first_card_action(app, "home_approver");
    else if (route == "sales_home_ringi_tab") select_notebook_tab(app, "home_requester", 1);
    else if (route == "auditor_home_crosstab") select_notebook_tab(app, "home_auditor", 1);
    else if (route == "case_detail_sales_resubmit_nochange") set_resubmit_type(app, "explanation_only");
    else if (route == "case_detail_legal_return_form") fill_return_memo(app, false);
    else if (route == "case_detail_legal_revision_type") fill_return_memo(app, true);
    else if (route == "case_detail_approver_conditional") set_decision(app, "conditional");
    else if (route == "case_detail_approver_reject") set_decision(app, "reject");
}

}  // namespace talvern::ui
