// A card on a real X server, clicked through the server's own input as a trader's mouse does:
// the copy button puts the code on the clipboard and leaves card and window as they are; the
// card's body brings the main window with the event's row selected and on screen.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cached_day.h"
#include "controller/app.h"
#include "state/secret_store.h"
#include "state/settings.h"
#include "state/store.h"
#include "support/temp_dir.h"
#include "widgets/signal_list_model.h"
#include "widgets/toast.h"
#include "widgets/window.h"

namespace vorantis {
namespace {

// A press and release of the first button at a point of the screen, sent through the server.
bool click_at(QPoint global) {
    const std::string command =
        "xdotool mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()) + " click 1";
    return std::system(command.c_str()) == 0;
}

Json event(std::int64_t seq) {
    return Json{{"seq", seq},
                {"event_id", "x" + std::to_string(seq)},
                {"event_type", "BUY"},
                {"trade_date", "20260904"},
                {"occurred_at", "2026-09-04T09:30:00+08:00"},
                {"code", std::to_string(600000 + seq)},
                {"name", "旭光电子"},
                {"strategy", "44A"}};
}

TEST(AfterCard, ClicksThroughTheServerCopyTheCodeAndOpenTheEventsRow) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    test::TempDir temp{"vorantis-after-card"};
    std::vector<Json> day;
    for (int i = 1; i <= 60; ++i) day.push_back(event(i));
    VorantisApp app(*qApp, test::cached_day_environment(temp, day));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.refresh_pending(); }, 30000));

    app.toasts()->show(day[19]);
    Toast* card = app.toasts()->cards().back();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card->sliding(); }, 5000));
    QTest::qWait(200);  // the server has the card where the toolkit put it
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QPushButton* copy = card->copy_button();
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(click_at(copy->mapToGlobal(copy->rect().center())));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QGuiApplication::clipboard()->text() == QStringLiteral("600020"); }, 5000))
        << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(copy->text(), QStringLiteral("已复制"));
    EXPECT_FALSE(app.window()->isVisible());
    EXPECT_EQ(app.toasts()->visible_count(), 1);

    ASSERT_TRUE(click_at(card->mapToGlobal(QPoint(200, 60))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.window()->isVisible(); }, 5000));
    const QListView* view = app.window()->list_view(QString::fromUtf8(LIVE_LIST_KEY));
    const auto* model = app.window()->list_model(QString::fromUtf8(LIVE_LIST_KEY));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->selectionModel()->selectedRows().size() == 1; }, 5000));
    QTest::qWait(100);
    const QModelIndex selected = view->selectionModel()->selectedRows().front();
    EXPECT_EQ(read_int(model->event(selected.row()), "seq"), 20);
    EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(selected)));
    EXPECT_EQ(app.window()->tabs()->currentIndex(), 0);
    EXPECT_EQ(app.toasts()->visible_count(), 1);  // the card stays
    app.toasts()->clear_all();
    app.window()->hide();
}

}  // namespace
}  // namespace vorantis
