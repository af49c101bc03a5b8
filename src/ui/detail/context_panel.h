#pragma once
// The right-hand panel of the case screen: on demand the Zelvix diagnosis
// card (hosted and fitted to the panel's width) or the rendered decision
// memo; a placeholder otherwise. Everything it shows comes from the review
// engine; without the engine the memo preview says that there is no memo.
#include "core/foundation/config.h"

#include <nlohmann/json.hpp>

#include <QFrame>

#include <functional>
#include <string>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace talvern::mirevo {
struct DecisionMemo;
}

namespace talvern::ui {

class ContextPanel : public QFrame {
    Q_OBJECT
public:
    enum class Kind { None, Diagnostic, Ringi };

    ContextPanel(QWidget* parent, const AppConfig& cfg, std::string request_id, std::string detail_role);

    void show_placeholder();
    // The diagnosis card for a risk result; `on_saved` hears of every save in it.
    void show_diagnostic(const nlohmann::json& result, std::function<void(const std::string&)> on_saved = {});
    // The latest memo, rendered afresh for the screen's role.
    void show_memo_preview();
    // Shows the current content again, read afresh ("↻ 再読込").
    void reload();

    // The memo section's unsaved background text, preferred for the preview.
    void set_background_source(std::function<QString()> source) { background_source_ = std::move(source); }

    Kind kind() const { return kind_; }
    QString title() const;
    // The panel's content area (tests look inside it).
    QWidget* content() const { return content_; }

    static constexpr int WRAP = 360;

private:
    void clear(const QString& title, Kind kind);
    void fit_card(QWidget* card);
    // The memo's text for this screen's role: rendered afresh from its
    // document with the freshest background text, else the stored preview.
    std::string preview_text(const mirevo::DecisionMemo& memo);
    void lay_out_memo(const std::string& preview);

    const AppConfig& cfg_;
    std::string request_id_;
    std::string detail_role_;
    Kind kind_ = Kind::None;
    nlohmann::json result_;
    std::function<void(const std::string&)> on_saved_;
    std::function<QString()> background_source_;

    QLabel* title_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* body_ = nullptr;
};

}  // namespace talvern::ui
