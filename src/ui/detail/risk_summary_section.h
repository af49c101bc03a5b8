#pragma once
// The compact risk summary of the case screen ("リスク概要"): level, score
// and the improvement label, the first tags, the improvement status, and the
// button that opens the diagnosis card in the context panel.
#include <nlohmann/json.hpp>

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>

class QLabel;

namespace talvern::ui {

class ContextPanel;

class RiskSummarySection : public QWidget {
    Q_OBJECT
public:
    RiskSummarySection(QWidget* parent, std::string request_id, ContextPanel* panel);

    // False when the engine's result could not be parsed: the section is left
    // out of the screen altogether.
    bool has_content() const { return has_content_; }
    // Recomputes the improvement label and status line (after a save in the card).
    void refresh_improvement();

    // "GREEN", "YELLOW", ...; any other level in upper case.
    static QString level_label(const std::string& level);

private:
    void open_card();

    std::string request_id_;
    QPointer<ContextPanel> panel_;
    bool has_content_ = true;
    std::optional<nlohmann::json> result_;
    double score_ = 0;
    std::vector<std::string> tag_keys_;
    std::map<std::string, int> tag_points_;
    QLabel* improvement_ = nullptr;
    QLabel* status_line_ = nullptr;
};

}  // namespace talvern::ui
