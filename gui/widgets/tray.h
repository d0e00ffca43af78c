#pragma once

#include <QObject>
#include <QString>
#include <string>

#include "visual/theme.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace vorantis {

// Words for a connection state in the tooltip and the menu; unknown states as themselves.
QString state_label(const QString& state);
// Display state of the icon for a connection state.
QString icon_state(const QString& state);

// The notification-area icon: the connection state in the colour of the mark and in words
// (tooltip, first menu entry), and the menu of requests.
class Tray : public QObject {
    Q_OBJECT
public:
    explicit Tray(const Theme& theme, QObject* parent = nullptr);
    ~Tray() override;

    // Whether the desktop has a notification area at all. Without one `show` does nothing
    // and `shown` stays false; the owner falls back to the window alone.
    static bool available();

    void show();
    void hide();
    // True only while the icon is shown in a real notification area.
    bool shown() const;

    void set_theme(const Theme& theme);
    void set_state(const QString& state, const QString& detail = QString());
    // While sounds are muted: `text` says until when ("已静音，至 15:00"), in the tooltip and the
    // menu, and the icon carries the muted badge; empty: not muted. `until_close_offered`: the
    // mute until the close can still be chosen today.
    void set_muted(const QString& text, bool until_close_offered = true);
    bool muted() const { return !muted_text_.isEmpty(); }
    // A menu entry under the status entry that asks for the access token (its text; empty
    // removes it), also named in the tooltip.
    void offer_token_entry(const QString& text);
    QAction* token_entry() const { return token_entry_; }

    QString state() const { return state_; }
    QString tooltip() const;
    QString status_entry_text() const;
    QSystemTrayIcon* icon() const { return icon_; }
    QMenu* menu() const { return menu_; }

signals:
    void open_requested();
    void settings_requested();
    // The user guide, in the browser.
    void guide_requested();
    void clear_toasts_requested();
    // 0: 15 minutes, 1: an hour, 2: until the close (the order of MuteChoice).
    void mute_requested(int choice);
    void unmute_requested();
    // The menu is about to open: what it offers may be brought up to date.
    void menu_opening();
    void quit_requested();
    void token_entry_requested();

private:
    void refresh();

    const Theme* theme_;
    // What the icon shows now: it is rendered anew only when one of them changes, not for
    // every heartbeat that only moves the tooltip's time.
    std::string icon_theme_;
    QString icon_state_;
    QString state_ = QStringLiteral("offline");
    QString detail_;
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* status_entry_ = nullptr;
    QAction* until_close_entry_ = nullptr;
    QAction* unmute_entry_ = nullptr;
    QString muted_text_;
    bool icon_muted_ = false;
    QAction* token_entry_ = nullptr;
};

}  // namespace vorantis
