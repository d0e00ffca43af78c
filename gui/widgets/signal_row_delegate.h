#pragma once

#include <QAbstractItemDelegate>
#include <QCache>
#include <memory>

#include "visual/theme.h"
#include "widgets/signal_list_model.h"
#include "widgets/signal_row.h"

class QTextDocument;

namespace vorantis {

// Paints the rows of a SignalListModel, each as one fixed-height row. What a row shows (its
// texts and the laid-out detail) is worked out when it is first painted and kept for the
// rows painted most recently, so scrolling back and forth does not lay the detail out again.
class SignalRowDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    // Rows whose look is kept: a few screens of rows.
    static constexpr int KEPT_ROWS = 400;

    explicit SignalRowDelegate(const Theme& theme, QObject* parent = nullptr);
    ~SignalRowDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A row whose detail is elided shows the whole detail as its tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    int kept_rows() const { return cache_.count(); }

private:
    struct Kept {
        std::weak_ptr<const ListedEvent> source;  // keeps the key's address from being reused
        RowLook look;
        std::unique_ptr<QTextDocument> detail;
    };
    Kept& kept(const SignalListModel::Event& event) const;

    const Theme& theme_;
    RowFonts fonts_;
    mutable QCache<const ListedEvent*, Kept> cache_;
};

}  // namespace vorantis
