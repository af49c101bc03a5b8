#pragma once
// The approver's decision ("決裁") on a case waiting for approval, and the
// warning above it when the decision memo is out of date. A decision is a
// status change of the screen with the decision's comment; the decision's
// own records (the engine's decision log, APPROVAL_EXECUTED) follow only
// once that status change has been stored.
#include "core/foundation/config.h"
#include "core/services/decision_service.h"
#include "core/services/status_change.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QRadioButton;

namespace talvern::ui {

class DecisionSection : public QWidget {
    Q_OBJECT
public:
    // The screen's status change with a forced target and comment (it asks for
    // confirmation, writes, and shows the case again or goes home); true only
    // when this change was committed. `on_stored` is called once it is stored,
    // before any box, with the user who made it.
    using StatusChange = std::function<bool(const std::string& target, const std::string& comment,
                                            const StatusChangeStored& on_stored)>;

    DecisionSection(QWidget* parent, const AppConfig& cfg, std::string request_id, std::string detail_role,
                    StatusChange change_status);

    DecisionChoice choice() const;
    void decide();

private:
    void on_choice();

    const AppConfig& cfg_;
    std::string request_id_;
    std::string detail_role_;
    StatusChange change_status_;
    QRadioButton* approve_ = nullptr;
    QRadioButton* reject_ = nullptr;
    QRadioButton* conditional_ = nullptr;
    QLineEdit* reason_ = nullptr;
    QLabel* condition_label_ = nullptr;
    QLineEdit* condition_ = nullptr;
};

// The approver's warning that the memo is stale; nullptr when it is not (or
// when the engine cannot tell, which is logged).
QWidget* make_stale_memo_warning(QWidget* parent, const std::string& request_id);

}  // namespace talvern::ui
