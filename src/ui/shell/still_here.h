#pragma once
// Whether code that goes on after a box may still use its screen. A box runs
// an event loop of its own, in which an idle sign-out takes the screens down:
// at once, or only when control is back in the main loop, so the screen alone
// is no sign. Once the user who began has been signed out, nothing begun for
// them goes on.
#include "core/access/auth.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>

namespace talvern::ui {

// The signed-in user's id; none while nobody is signed in.
inline std::optional<std::int64_t> signed_in_user_id() {
    const auto& s = get_current_session();
    return s ? std::optional<std::int64_t>(s->user_id) : std::nullopt;
}

class StillHere {
public:
    // Taken before the first box; `screen` is what the code goes on to use.
    explicit StillHere(QObject* screen) : screen_(screen), user_id_(signed_in_user_id()) {}

    bool operator()() const { return screen_ && signed_in_user_id() == user_id_; }

private:
    QPointer<QObject> screen_;
    std::optional<std::int64_t> user_id_;  // none in the capture mode, which signs nobody in
};

}  // namespace talvern::ui
