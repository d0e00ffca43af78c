#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace vorantis {

// Paints a widget at most once per interval while its content changes faster than that. The
// first change after a quiet interval is painted as usual, at once; during a burst (a catch-up
// brings a read of the stream every millisecond or so) updates are held and the widget is
// painted whole at the end of each interval. What it shows is never held back, only its pixels.
class PaintPacer : public QObject {
    Q_OBJECT
public:
    // Owned by `target`.
    PaintPacer(QWidget* target, int interval_ms);

    // Before the target's content changes.
    void changing();
    bool holding() const { return release_.isActive(); }

private:
    void release();

    QPointer<QWidget> target_;
    int interval_ms_;
    QElapsedTimer since_;  // the last change painted at once, or the last release
    QTimer release_;
};

}  // namespace vorantis
