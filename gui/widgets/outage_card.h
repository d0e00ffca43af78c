#pragma once

#include <QString>

#include "common/clock.h"
#include "widgets/toast.h"

class QLabel;

namespace vorantis {

// The quiet card that says since when the stream has been down and that missed signals come
// once it is back: muted colours, no sound, a place in the stack it keeps, minutes brought up
// to date in place. Its record is OUTAGE_EVENT_TYPE with the moment the connection was lost.
class OutageCard : public Toast {
    Q_OBJECT
public:
    OutageCard(const Theme& theme, Instant since, Instant now, QWidget* parent = nullptr);

    // The line again for `now`.
    void set_now(Instant now);
    Instant since() const { return since_; }
    QString line_text() const;
    bool foldable() const override { return false; }
    Toast* rebuilt(const Theme& theme) const override;

private:
    Instant since_;
    Instant now_;
    QLabel* line_ = nullptr;
};

}  // namespace vorantis
