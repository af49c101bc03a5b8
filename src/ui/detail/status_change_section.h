#pragma once
// ステータス変更: the legal roles' buttons for the usual next move, and the
// general row (target combo, comment, change button). Both run the screen's
// status change (DetailFrame::change_status).
#include "ui/detail/detail_section.h"

#include <optional>
#include <string>

class QComboBox;
class QLineEdit;

namespace talvern::ui {

class StatusChangeSection : public DetailSection {
    Q_OBJECT
public:
    using DetailSection::DetailSection;
    void load(const CaseView& view) override;

    // The status chosen in the combo; none while nothing is chosen.
    std::optional<std::string> chosen_target() const;
    // The comment field, trimmed.
    std::string comment() const;

private:
    QComboBox* combo_ = nullptr;
    QLineEdit* comment_ = nullptr;
};

}  // namespace talvern::ui
