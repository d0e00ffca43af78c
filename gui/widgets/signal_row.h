#pragma once

#include <QColor>
#include <QWidget>

#include "common/json.h"
#include "visual/theme.h"

namespace vorantis {

// One event as one fixed-height row of a list. Built once; never updated.
class SignalRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int TIME_WIDTH = 88;
    static constexpr int KIND_WIDTH = 86;
    static constexpr int CODE_WIDTH = 76;

    SignalRow(const Theme& theme, Json event, QWidget* parent = nullptr);

    const Json& event() const { return event_; }
    bool withdrawn() const { return withdrawn_; }
    QColor kind_color() const { return kind_color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Theme& theme_;
    Json event_;
    QColor kind_color_;
    bool withdrawn_ = false;
};

// HH:MM:SS of an ISO timestamp (characters 12 to 19), or the whole text when it is shorter.
std::string row_time(const std::string& occurred_at);

}  // namespace vorantis
