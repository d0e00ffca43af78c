#pragma once

#include <QObject>

#include "visual/theme.h"

class QListView;
class QModelIndex;
class QPushButton;

namespace vorantis {

// Keeps a list at its newest row while the reader is there, and out of the way when not: while
// the view is at its end, new rows keep it at the end; scrolled up, new rows do not move what the
// reader looks at (rows placed above it push the view down with them), and "N 条新信号" over
// the bottom of the list counts them and brings the end into view when clicked. It goes away
// when the view reaches the end.
class ListFollower : public QObject {
    Q_OBJECT
public:
    // Watches `view` and its model (set before). Owned by the view.
    ListFollower(QListView* view, const Theme& theme);

    bool following() const { return following_; }
    // New rows since the reader left the end.
    int unseen() const { return unseen_; }
    QPushButton* new_rows_button() const { return button_; }
    // The view at its last row, following from now on.
    void jump_to_end();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rows_inserted(const QModelIndex& parent, int first, int last);
    void range_changed(int minimum, int maximum);
    void value_changed(int value);
    void show_unseen();
    void place_button();
    // The view's row layout, brought up to date now rather than on the event loop.
    void lay_out();

    QListView* view_;
    QPushButton* button_;
    bool following_ = true;
    bool adjusting_ = false;  // the scroll bar moves because of this object, not the reader
    int unseen_ = 0;
};

}  // namespace vorantis
