// The main window's keys: the viewed day, the settings and the cards, wherever the focus is in
// the window. The window only asks; the controller decides what each request does.
#include <QShortcut>

#include "widgets/keys.h"
#include "widgets/window.h"

namespace vorantis {

void SignalWindow::build_keys() {
    const auto add = [this](QKeyCombination key, auto act) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, act);
    };
    // The same requests as the day bar's controls. Whether there is a day to go to is the
    // controller's to say, from the days it holds now, not from the bar as last drawn.
    add(PREV_DAY_KEY, [this] { emit date_step_requested(-1); });
    add(NEXT_DAY_KEY, [this] { emit date_step_requested(+1); });
    add(TODAY_KEY, [this] { emit today_requested(); });
    add(SETTINGS_KEY, [this] { emit settings_requested(); });
    add(CLEAR_CARDS_KEY, [this] { emit clear_cards_requested(); });
}

}  // namespace vorantis
