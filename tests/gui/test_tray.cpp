/*
 * Checks the tray in two layers. Rendering is tested first, by sampling single pixels of the drawn
 * images at positions scaled from a 64-unit canvas and comparing them with expected colours. Then
 * a Tray object is driven through state, detail, theme, mute and token-entry changes, and its
 * tooltip, status entry, menu, icon and signals are read back. Tests share no Tray, but inside a
 * test the steps build on each other, so reordering calls changes what the later expectations
 * mean.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include "gui_test_util.h"
#include "widgets/icons.h"
#include "widgets/tray.h"

namespace vorantis {
namespace {

using test::u;

// The lookup result is dereferenced directly, so key has to name an existing theme.
const Theme& theme(const char* key) { return *find_theme(key); }

// A point well inside the left stem of the mark, in canvas units scaled to the size.
QPoint in_stem(int size) { return QPoint(17 * size / 64, 40 * size / 64); }

TEST(TrayIcon, PixelFactsInEveryThemeAndState) {
    const QColor ground(QStringLiteral("#262322"));
    for (const auto& t : THEMES) {
        // Built anew for each theme because the reconnecting colour is that theme's accent; the
        // other three colours are the same in every theme.
        const std::pair<const char*, QString> marks[] = {
            {"connected", QStringLiteral("#E13B2B")},
            {"reconnecting", QString::fromStdString(t.accent)},
            {"offline", QStringLiteral("#7A7472")},
            {"limited", QStringLiteral("#7A7472")},
        };
        for (const auto& [state, mark] : marks) {
            EXPECT_EQ(mark_color(t, u(state)), mark) << t.key << " " << state;
            for (int size : {16, 32, 64}) {
                const QImage image = render_pixmap(t, u(state), size);
                // Fatal, because the pixel reads below use coordinates derived from size and would
                // mean nothing on an image of other dimensions.
                ASSERT_EQ(image.size(), QSize(size, size));
                // Outside the rounded corners; at 16 px the 2 px radius still grazes the corner pixel.
                for (QPoint corner : {QPoint(0, 0), QPoint(size - 1, size - 1), QPoint(size - 1, 0)}) {
                    if (size == 16) {
                        EXPECT_LT(image.pixelColor(corner).alpha(), 100) << size;
                    } else {
                        EXPECT_EQ(image.pixelColor(corner).alpha(), 0) << size;
                    }
                }
                // The row is 2 * size / 64 + 1 in integer arithmetic: 1 at 16 px, 2 at 32 px and 3
                // at 64 px, so the sample stays just below the top edge at each size.
                const QColor inside = image.pixelColor(size / 2, 2 * size / 64 + 1);  // ground above the V
                EXPECT_TRUE(test::near_color(inside, ground, 2)) << t.key << " " << size << " " << inside.name().toStdString();
                EXPECT_EQ(inside.alpha(), 255);
                // Integer division gives (4, 10) at 16 px, (8, 20) at 32 px and (17, 40) at 64 px.
                const QColor stem = image.pixelColor(in_stem(size));
                EXPECT_TRUE(test::near_color(stem, QColor(mark), 2))
                    << t.key << " " << state << " " << size << " " << stem.name().toStdString();
            }
        }
    }
    // 16 px: the ground reaches the edge midway along a side, only the corners are clear.
    const QImage small = render_pixmap(THEMES[0], u("connected"), 16);
    EXPECT_EQ(small.pixelColor(0, 8).alpha(), 255);
    EXPECT_EQ(small.pixelColor(8, 0).alpha(), 255);
}

// A mute is seen on the icon at every size, in every state, and is said in the tooltip.
TEST(TrayIcon, MutedIconCarriesABadge) {
    for (const char* state : {"connected", "reconnecting", "offline"}) {
        for (int size : ICON_SIZES) {
            SCOPED_TRACE(std::string(state) + " " + std::to_string(size));
            const QImage plain = render_pixmap(THEMES[0], u(state), size);
            const QImage muted = render_pixmap(THEMES[0], u(state), size, true);
            // The badge's light ground at its centre, and the stem on the left untouched.
            const QPoint badge(47 * size / 64 - 4 * size / 64, 47 * size / 64 + 4 * size / 64);
            // Each term is truncated on its own, so 16 px samples (11 - 1, 11 + 1) = (10, 12) and
            // 64 px samples (43, 51). The same point must be dark without the mute, which shows
            // that the light pixel comes from the badge.
            EXPECT_GT(muted.pixelColor(badge).lightness(), 200);
            EXPECT_LT(plain.pixelColor(badge).lightness(), 120);
            EXPECT_EQ(muted.pixelColor(in_stem(size)), plain.pixelColor(in_stem(size)));
        }
    }
    Tray tray(theme("obsidian"));
    tray.set_state(u("connected"), u("最后心跳 10:00:00"));
    tray.set_muted(u("已静音，至 15:00"));
    EXPECT_EQ(tray.tooltip(), u("VORANTIS · 已连接\n最后心跳 10:00:00\n已静音，至 15:00"));
    // An empty text ends the mute: its line leaves the tooltip while state and detail stay as they
    // were.
    tray.set_muted(QString());
    EXPECT_EQ(tray.tooltip(), u("VORANTIS · 已连接\n最后心跳 10:00:00"));
}

TEST(TrayIcon, SixSizesSmallestFirst) {
    const QIcon icon = tray_icon(THEMES[0], u("connected"));
    const QList<QSize> sizes = icon.availableSizes();
    // The list comparison is ordered, so the same six sizes in another sequence would fail too.
    const QList<QSize> expected{{16, 16}, {20, 20}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
    EXPECT_EQ(sizes, expected);
}

TEST(TrayObject, TooltipAndStatusEntry) {
    Tray tray(theme("obsidian"));
    // Before any call the tooltip is the bare name, although the state already reads offline and
    // the status entry already has its words.
    EXPECT_EQ(tray.tooltip(), u("VORANTIS"));
    EXPECT_EQ(tray.status_entry_text(), u("未连接"));
    EXPECT_EQ(tray.state(), u("offline"));

    struct Case {
        const char* state;
        const char* detail;
        const char* tooltip;
        const char* entry;
    };
    // Detail goes on a new line in the tooltip but after " · " in the entry; when it is empty, the
    // separator goes too. A state without a translation, such as "abc", is shown as its own key.
    const Case cases[] = {
        {"connected", "最后心跳 09:35:12", "VORANTIS · 已连接\n最后心跳 09:35:12", "已连接 · 最后心跳 09:35:12"},
        {"limited", "", "VORANTIS · 连接数过多", "连接数过多"},
        {"reconnecting", "连接超时", "VORANTIS · 重连中\n连接超时", "重连中 · 连接超时"},
        {"disconnected", "", "VORANTIS · 已断开", "已断开"},
        {"unauthorized", "HTTP 401", "VORANTIS · 授权无效\nHTTP 401", "授权无效 · HTTP 401"},
        {"offline", "", "VORANTIS · 未连接", "未连接"},
        {"abc", "", "VORANTIS · abc", "abc"},
    };
    for (const auto& c : cases) {
        tray.set_state(u(c.state), u(c.detail));
        EXPECT_EQ(tray.tooltip(), u(c.tooltip)) << c.state;
        EXPECT_EQ(tray.status_entry_text(), u(c.entry)) << c.state;
    }

    // The icon follows the state and, while reconnecting, the theme's accent.
    auto stem_colour = [&] {
        return tray.icon()->icon().pixmap(64, 64).toImage().pixelColor(in_stem(64));
    };
    tray.set_state(u("connected"));
    EXPECT_TRUE(test::near_color(stem_colour(), QColor(QStringLiteral("#E13B2B")), 2));
    // An unknown state gets the same grey mark as offline.
    tray.set_state(u("abc"));
    EXPECT_TRUE(test::near_color(stem_colour(), QColor(QStringLiteral("#7A7472")), 2));
    tray.set_state(u("reconnecting"), u("x"));
    EXPECT_TRUE(test::near_color(stem_colour(), QColor(QStringLiteral("#FFB000")), 2));
    // No set_state call follows: the theme change alone has to redraw the current reconnecting
    // mark, from #FFB000 to #315F9B.
    tray.set_theme(theme("arctic"));
    EXPECT_TRUE(test::near_color(stem_colour(), QColor(QStringLiteral("#315F9B")), 2));
}

// Heartbeats move only the tooltip's time: the icon (six renders) is drawn again only when
// what it shows changes, the state it displays or the theme.
TEST(TrayObject, IconIsRenderedAgainOnlyWhenItsLookChanges) {
    Tray tray(theme("obsidian"));
    // Copies of one QIcon share a cache key, while a newly built icon gets another even if its
    // pixels are identical. A changed key therefore reveals a redraw that comparing colours could
    // miss.
    auto key = [&] { return tray.icon()->icon().cacheKey(); };
    tray.set_state(u("connected"), u("最后心跳 09:35:12"));
    const qint64 connected = key();

    struct Step {
        const char* state;
        const char* detail;
        const char* theme;
        bool rendered;
    };
    // Each row starts from what the row before left behind. The move to "arctic" while offline
    // counts as a redraw even though the offline grey is the same in all themes.
    const Step steps[] = {
        {"connected", "最后心跳 09:35:17", "obsidian", false},
        {"connected", "最后心跳 09:35:22", "obsidian", false},
        {"reconnecting", "连接超时", "obsidian", true},
        {"reconnecting", "连接被拒绝", "obsidian", false},
        {"disconnected", "", "obsidian", true},
        {"unauthorized", "HTTP 401", "obsidian", false},  // shown as offline as well
        {"offline", "", "obsidian", false},
        {"offline", "", "arctic", true},
        {"offline", "", "arctic", false},
        {"connected", "最后心跳 09:36:02", "arctic", true},
    };
    qint64 last = connected;
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.state) + " " + s.detail + " " + s.theme);
        tray.set_theme(theme(s.theme));
        tray.set_state(u(s.state), u(s.detail));
        // Compared with the previous step's key, not the first one, so a redraw is charged to the
        // step that caused it.
        EXPECT_EQ(key() != last, s.rendered);
        last = key();
        // The words follow every call.
        EXPECT_TRUE(tray.tooltip().endsWith(u(s.detail))) << tray.tooltip().toStdString();
    }
    // The last icon is the connected mark of the new theme.
    EXPECT_TRUE(test::near_color(tray.icon()->icon().pixmap(64, 64).toImage().pixelColor(in_stem(64)),
                                 QColor(QStringLiteral("#E13B2B")), 2));
}

TEST(TrayObject, ThemeChangeBeforeAnyStateRefreshes) {
    Tray tray(theme("obsidian"));
    tray.set_theme(theme("rouge"));
    // The theme change rewrites the tooltip from the initial offline state, so the bare name gains
    // the state's words.
    EXPECT_EQ(tray.tooltip(), u("VORANTIS · 未连接"));
}

TEST(TrayObject, MenuAndRequests) {
    Tray tray(theme("obsidian"));
    // Spies record only what is emitted after they are created, so they come before the first
    // trigger.
    QSignalSpy open(&tray, &Tray::open_requested);
    QSignalSpy settings(&tray, &Tray::settings_requested);
    QSignalSpy clear(&tray, &Tray::clear_toasts_requested);
    QSignalSpy quit(&tray, &Tray::quit_requested);
    QSignalSpy guide(&tray, &Tray::guide_requested);

    QSignalSpy mute(&tray, &Tray::mute_requested);
    QSignalSpy unmute(&tray, &Tray::unmute_requested);

    // The positions in this list are used as indexes throughout the test; an entry inserted into
    // the menu shifts the numbers below as well as the texts.
    const QList<QAction*> actions = tray.menu()->actions();
    const char* texts[] = {"未连接",
                           "",
                           "打开主窗口",
                           "关闭所有通知",
                           "",
                           "静音 15 分钟",
                           "静音 1 小时",
                           "静音到收盘 (15:00)",
                           "取消静音",
                           "",
                           "设置…",
                           "使用说明",
                           "",
                           "退出"};
    // Fatal, since the code below indexes both lists up to 13.
    ASSERT_EQ(actions.size(), static_cast<int>(std::size(texts)));
    for (int i = 0; i < actions.size(); ++i) {
        // An empty text in the table stands for a separator.
        EXPECT_EQ(actions[i]->isSeparator(), texts[i][0] == '\0') << i;
        if (!actions[i]->isSeparator()) {
            EXPECT_EQ(actions[i]->text(), u(texts[i])) << i;
        }
    }
    // The status line only informs and cannot be chosen.
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_EQ(tray.icon()->contextMenu(), tray.menu());

    actions[2]->trigger();
    actions[3]->trigger();
    actions[10]->trigger();
    actions[11]->trigger();
    actions[13]->trigger();
    EXPECT_EQ(open.count(), 1);
    EXPECT_EQ(clear.count(), 1);
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(guide.count(), 1);
    EXPECT_EQ(quit.count(), 1);
    for (int i : {5, 6, 7}) actions[i]->trigger();
    ASSERT_EQ(mute.count(), 3);
    // Entries 5, 6 and 7 send 0, 1 and 2 as the signal's argument, so menu order and enum order
    // have to change together.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(mute[i][0].toInt(), i);  // MuteChoice's order
    EXPECT_FALSE(actions[8]->isVisible());                         // "取消静音" only while muted
    tray.set_muted(u("已静音，至 15:00"));
    EXPECT_TRUE(actions[8]->isVisible());
    actions[8]->trigger();
    EXPECT_EQ(unmute.count(), 1);

    // Emitting the icon's signal directly stands in for real clicks. The count is already 1 from
    // the menu entry, and only the double click may raise it to 2.
    emit tray.icon()->activated(QSystemTrayIcon::Trigger);
    emit tray.icon()->activated(QSystemTrayIcon::MiddleClick);
    emit tray.icon()->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(open.count(), 1);
    emit tray.icon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(open.count(), 2);
}

TEST(TrayObject, NoNotificationAreaIsNotPretendedAway) {
    // The offscreen platform has no notification area.
    ASSERT_FALSE(Tray::available());
    Tray tray(theme("obsidian"));
    // Asking to show must not make shown() report true where there is nowhere to show the icon,
    // and hiding afterwards leaves it false.
    tray.show();
    EXPECT_FALSE(tray.shown());
    tray.hide();
    EXPECT_FALSE(tray.shown());
}

TEST(TrayObject, TokenEntryIsOfferedUnderTheStatusAndNamedInTheTooltip) {
    Tray tray(theme("obsidian"));
    QSignalSpy asked(&tray, &Tray::token_entry_requested);
    // Taken before the offer, as the baseline for one extra entry now and none after the
    // withdrawal.
    const qsizetype entries = tray.menu()->actions().size();
    tray.set_state(u("unauthorized"), u("访问令牌无效或已过期 (HTTP 401)"));
    tray.offer_token_entry(u("重新输入访问令牌…"));
    // Fetched again because actions() returns a list by value; one taken before the offer would
    // lack the new entry.
    QList<QAction*> actions = tray.menu()->actions();
    ASSERT_EQ(actions.size(), entries + 1);
    // The entry goes in right after the status line, pushing the first separator from index 1 to
    // 2.
    EXPECT_EQ(actions[1]->text(), u("重新输入访问令牌…"));
    EXPECT_TRUE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(tray.tooltip(),
              u("VORANTIS · 授权无效\n访问令牌无效或已过期 (HTTP 401)\n右键菜单：重新输入访问令牌…"));
    actions[1]->trigger();
    EXPECT_EQ(asked.count(), 1);
    tray.offer_token_entry(u("重新输入访问令牌…"));  // offered twice: listed once
    EXPECT_EQ(tray.menu()->actions().size(), entries + 1);

    tray.set_state(u("connected"), u("最后心跳 09:35:12"));
    // An empty text withdraws the offer, removing both the menu entry and the tooltip's hint line.
    tray.offer_token_entry(QString());
    EXPECT_EQ(tray.menu()->actions().size(), entries);
    EXPECT_EQ(tray.tooltip(), u("VORANTIS · 已连接\n最后心跳 09:35:12"));
}

}  // namespace
}  // namespace vorantis
