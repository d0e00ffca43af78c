/*
 * Keeps a tray icon, its tooltip and its menu in step with a connection state, a detail text, a
 * mute text and an optional token entry. The setters store what they get and then call `refresh`,
 * which draws the icon anew only when the theme key, the icon state or the muted flag differs from
 * what was last drawn, but rebuilds the words each time. Choices in the menu leave as signals;
 * nothing here acts on them.
 */
#include "widgets/tray.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "widgets/icons.h"
#include "widgets/keys.h"
#include "widgets/qt_text.h"

namespace vorantis {

QString state_label(const QString& state) {
    static const std::pair<const char*, const char*> LABELS[] = {
        {"connected", "已连接"},       {"reconnecting", "重连中"}, {"disconnected", "已断开"},
        {"offline", "未连接"},         {"unauthorized", "授权无效"}, {"limited", "连接数过多"},
    };
    for (const auto& [key, label] : LABELS)
        if (state == QLatin1String(key)) return QString::fromUtf8(label);
    return state;
}

QString icon_state(const QString& state) {
    // Several states share one picture: "unauthorized" and "limited" both draw as "offline", so a
    // move between them changes the words but not the icon.
    if (state == QLatin1String("connected") || state == QLatin1String("reconnecting")) return state;
    return QStringLiteral("offline");
}

Tray::Tray(const Theme& theme, QObject* parent) : QObject(parent), theme_(&theme) {
    icon_ = new QSystemTrayIcon(this);
    icon_theme_ = theme_->key;
    // `state_` starts as "offline". What is drawn here is recorded, so the first `refresh` does
    // not draw the same picture again.
    icon_state_ = icon_state(state_);
    icon_->setIcon(tray_icon(*theme_, icon_state_));
    icon_->setToolTip(QStringLiteral("VORANTIS"));
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) emit open_requested();
    });

    // The menu has no widget parent; the tray deletes it.
    menu_ = new QMenu();
    status_entry_ = menu_->addAction(state_label(state_));
    // A line to read, not to choose.
    status_entry_->setEnabled(false);
    // In the menu, under the status, only while it is offered.
    token_entry_ = new QAction(this);
    // The entry belongs to the tray, not to the menu, so it can leave the menu and come back
    // without being destroyed.
    connect(token_entry_, &QAction::triggered, this, &Tray::token_entry_requested);
    menu_->addSeparator();
    connect(menu_->addAction(QStringLiteral("打开主窗口")), &QAction::triggered, this, &Tray::open_requested);
    QAction* clear = menu_->addAction(QStringLiteral("关闭所有通知"));
    // The main window's key for it, named here where the entry is.
    clear->setShortcut(QKeySequence(CLEAR_CARDS_KEY));
    // Some platforms hide shortcuts in context menus unless an action asks for them.
    clear->setShortcutVisibleInContextMenu(true);
    connect(clear, &QAction::triggered, this, &Tray::clear_toasts_requested);
    menu_->addSeparator();
    // Sounds off for a meeting; the cards still come.
    connect(menu_->addAction(QStringLiteral("静音 15 分钟")), &QAction::triggered, this,
            [this] { emit mute_requested(0); });
    connect(menu_->addAction(QStringLiteral("静音 1 小时")), &QAction::triggered, this,
            [this] { emit mute_requested(1); });
    until_close_entry_ = menu_->addAction(QStringLiteral("静音到收盘 (15:00)"));
    connect(until_close_entry_, &QAction::triggered, this, [this] { emit mute_requested(2); });
    unmute_entry_ = menu_->addAction(QStringLiteral("取消静音"));
    unmute_entry_->setVisible(false);
    connect(unmute_entry_, &QAction::triggered, this, &Tray::unmute_requested);
    menu_->addSeparator();
    connect(menu_->addAction(QStringLiteral("设置…")), &QAction::triggered, this, &Tray::settings_requested);
    connect(menu_->addAction(QStringLiteral("使用说明")), &QAction::triggered, this, &Tray::guide_requested);
    menu_->addSeparator();
    connect(menu_->addAction(QStringLiteral("退出")), &QAction::triggered, this, &Tray::quit_requested);
    connect(menu_, &QMenu::aboutToShow, this, &Tray::menu_opening);
    icon_->setContextMenu(menu_);
}

// `setContextMenu` takes no ownership, so the menu is deleted here; the icon goes later, as a
// child of the tray.
Tray::~Tray() { delete menu_; }

bool Tray::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void Tray::show() {
    // Without a notification area Qt would accept the call and report the icon visible.
    if (available()) icon_->show();
}

void Tray::hide() { icon_->hide(); }

bool Tray::shown() const { return available() && icon_->isVisible(); }

void Tray::set_theme(const Theme& theme) {
    // Only the address is kept: the theme must outlive its use here.
    theme_ = &theme;
    refresh();
}

void Tray::set_state(const QString& state, const QString& detail) {
    state_ = state;
    detail_ = detail;
    refresh();
}

void Tray::offer_token_entry(const QString& text) {
    token_entry_->setText(text);
    // Asking the menu itself keeps repeated calls harmless: a second text only renames the entry,
    // and a second empty text removes nothing.
    const bool listed = menu_->actions().contains(token_entry_);
    if (!text.isEmpty() && !listed) {
        const QList<QAction*> entries = menu_->actions();
        // Entry 1 is the separator after the status entry; inserting before it puts the token
        // entry second.
        menu_->insertAction(entries.value(1), token_entry_);
    } else if (text.isEmpty() && listed) {
        menu_->removeAction(token_entry_);
    }
    refresh();
}

QString Tray::tooltip() const { return icon_->toolTip(); }

QString Tray::status_entry_text() const { return status_entry_->text(); }

void Tray::set_muted(const QString& text, bool until_close_offered) {
    muted_text_ = text;
    // `muted()` reads `muted_text_`, so the text has to be stored first.
    unmute_entry_->setVisible(muted());
    until_close_entry_->setEnabled(until_close_offered);
    refresh();
}

void Tray::refresh() {
    const QString shown_state = icon_state(state_);
    // Themes are compared by key, not by address.
    if (shown_state != icon_state_ || theme_->key != icon_theme_ || muted() != icon_muted_) {
        icon_theme_ = theme_->key;
        icon_state_ = shown_state;
        icon_muted_ = muted();
        icon_->setIcon(tray_icon(*theme_, icon_state_, icon_muted_));
    }
    // For "connected" with the detail "x", the tooltip reads "VORANTIS · 已连接" with "x" on a second
    // line, and the status entry reads "已连接 · x".
    const QString label = state_label(state_);
    QString tip = QStringLiteral("VORANTIS · ") + label;
    if (!detail_.isEmpty()) tip += QLatin1Char('\n') + detail_;
    if (muted()) tip += QLatin1Char('\n') + muted_text_;
    // An empty text stands for "not offered", as in `offer_token_entry`.
    if (!token_entry_->text().isEmpty()) tip += QStringLiteral("\n右键菜单：") + token_entry_->text();
    icon_->setToolTip(tip);
    status_entry_->setText(detail_.isEmpty() ? label : label + QStringLiteral(" · ") + detail_);
}

}  // namespace vorantis
