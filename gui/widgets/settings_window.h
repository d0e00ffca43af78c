#pragma once

#include <QMetaType>
#include <QString>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "state/settings.h"
#include "visual/theme.h"

class QCheckBox;
class QComboBox;
class QScrollArea;
class QSlider;
class QVBoxLayout;

Q_DECLARE_METATYPE(vorantis::Settings)

namespace vorantis {

class ConnectionSection;

// The event types the test buttons ask for, in button order, with their button texts.
struct TestAlertButton {
    const char* text;
    const char* event_type;
};
inline constexpr TestAlertButton TEST_ALERT_BUTTONS[] = {
    {"买入", "BUY"},
    {"卖出", "SELL"},
    {"接近涨停", "NEAR_LIMIT_UP"},
    {"ETF开多", "ETF_OPEN_LONG"},
};

// The strategies as the window offers them: trimmed, empty ones dropped, duplicates removed,
// sorted by code point.
std::vector<std::string> strategy_box_names(const std::vector<std::string>& strategies);

// The window in which every setting is changed. It applies and saves nothing itself: each
// user change is reported at once as the complete new record, and the owner applies it. There
// is no OK or Cancel. Built for one theme; a theme change means a new window.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    // `strategies` are the names to offer (may be empty). Emits nothing while it builds.
    SettingsWindow(const Theme& theme, const Settings& settings, const std::vector<std::string>& strategies,
                   QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // The settings the controls show, normalised. Server and token are the ones the connection
    // section last took; the cursor comes from the last known record unchanged.
    Settings current() const;
    // Service address, access token and the connection test, at the top.
    ConnectionSection* connection() const { return connection_; }

    const Theme& theme() const { return theme_; }
    // The record given at construction, replaced by every record emitted since.
    const Settings& settings() const { return settings_; }

    // Room a window frame (title bar, borders) takes beyond the window's own height.
    static constexpr int FRAME_ALLOWANCE = 40;
    // The height the whole form needs, without scrolling.
    int natural_height() const;
    // Before it is shown: this window goes exactly where `previous` is, frame and all.
    void take_place_of(const QWidget& previous);
    // Sizes the window to fit `available` (a screen's available geometry, frame included): its
    // natural height where that fits, else as tall as fits, the form then scrolling inside
    // (the window a scroll bar wider, so the form keeps its width). A window placed where it
    // would reach past the bottom is moved up. Every show does this for the window's screen.
    void fit_into(const QRect& available);
    // The scrolling area the whole form sits in.
    QScrollArea* form_area() const { return form_area_; }

protected:
    void showEvent(QShowEvent* event) override;

signals:
    void changed(const vorantis::Settings& settings);
    void test_requested(const QString& event_type);
    void guide_requested();

private:
    QWidget* section(const QString& title);
    void build_connection(QVBoxLayout* column);
    void build_appearance(QVBoxLayout* column);
    void build_alerts(QVBoxLayout* column);
    void build_strategies(QVBoxLayout* column, const std::vector<std::string>& strategies);
    void build_tests(QVBoxLayout* column);
    void set_all_strategies(bool checked);
    void on_input_changed();

    const Theme theme_;  // a copy: the caller's record need not outlive the window
    Settings settings_;
    bool loading_ = true;

    QScrollArea* form_area_ = nullptr;
    QWidget* form_ = nullptr;
    ConnectionSection* connection_ = nullptr;
    QComboBox* theme_box_ = nullptr;
    QCheckBox* autostart_box_ = nullptr;
    QCheckBox* sound_box_ = nullptr;
    QSlider* volume_slider_ = nullptr;
    QCheckBox* notify_buy_box_ = nullptr;
    QCheckBox* notify_sell_box_ = nullptr;
    QCheckBox* notify_near_box_ = nullptr;
    QCheckBox* notify_etf_box_ = nullptr;
    QCheckBox* notify_revoke_box_ = nullptr;
    std::map<std::string, QCheckBox*> strategy_boxes_;
    // The client area of the window this one replaced, which was on screen where it was.
    std::optional<QRect> replaced_;
};

}  // namespace vorantis
