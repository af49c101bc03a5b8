#pragma once
// The Zelvix diagnosis card: score and level, the active risk tags with their
// points, and per tag its improvement checks. The requester ("sales") declares
// a check done with a note; legal ("legal", "legal_manager") accepts a
// declared check, asks for more evidence or rejects it with a note. Other
// roles read it. Every save goes to the review engine and then calls back
// with "sales_saved", "accepted", "need_more_evidence" or "rejected".
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

class QWidget;

namespace talvern::ui {

using ActionSavedCallback = std::function<void(const std::string& action_type)>;

// The colours of a risk level; any level other than the four is drawn as green.
struct ZelvixLevelStyle {
    const char* bg;
    const char* fg;
    const char* border;
};
ZelvixLevelStyle zelvix_level_style(const std::string& level);

// No card (nullptr) when the result cannot be read or the engine is absent.
QWidget* build_rich_card(QWidget* parent, const nlohmann::json& result, const std::string& case_id,
                         const std::string& role, ActionSavedCallback callback);

}  // namespace talvern::ui
