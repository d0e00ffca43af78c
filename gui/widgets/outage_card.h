#pragma once

#include <QString>
#include <optional>

#include "common/clock.h"
#include "widgets/toast.h"

class QLabel;
class QPushButton;

namespace vorantis {

// The quiet card that says since when the stream has been down and that missed signals come
// once it is back: muted colours, no sound, a place in the stack it keeps, minutes brought up
// to date in place. Its record is OUTAGE_EVENT_TYPE with the moment the connection was lost.
class OutageCard : public Toast {
    Q_OBJECT
public:
    // `retry_due`: when the receiver tries again (nothing while an attempt is under way).
    OutageCard(const Theme& theme, Instant since, Instant now, std::optional<Instant> retry_due = {},
               QWidget* parent = nullptr);

    // The lines again for `now`.
    void set_now(Instant now);
    // The next attempt's time; the countdown is of the last `now`.
    void set_retry(std::optional<Instant> due);
    Instant since() const { return since_; }
    Instant now() const { return now_; }
    std::optional<Instant> retry_due() const { return retry_due_; }
    QString line_text() const;
    QString retry_text() const;
    QPushButton* reconnect_button() const { return reconnect_; }
    bool foldable() const override { return false; }
    // The same card, its moment, minutes and countdown, drawn in `theme`; not yet shown.
    OutageCard* rebuilt(const Theme& theme) const;

signals:
    // "立即重连": try the stream again now instead of after the pause.
    void reconnect_requested();

private:
    Instant since_;
    Instant now_;
    std::optional<Instant> retry_due_;
    QLabel* line_ = nullptr;
    QLabel* retry_ = nullptr;
    QPushButton* reconnect_ = nullptr;
};

}  // namespace vorantis
