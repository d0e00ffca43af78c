#include "widgets/signal_row_delegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>
#include <cstdio>
#include <exception>

namespace vorantis {

SignalRowDelegate::SignalRowDelegate(const Theme& theme, QObject* parent)
    : QAbstractItemDelegate(parent), theme_(theme), fonts_(theme), cache_(KEPT_ROWS) {}

SignalRowDelegate::~SignalRowDelegate() = default;

SignalRowDelegate::Kept& SignalRowDelegate::kept(const SignalListModel::Event& event) const {
    // The entry's weak pointer keeps the event's storage, so an address in the cache is never
    // that of another, newer event.
    if (Kept* found = cache_.object(event.get()); found != nullptr && found->source.lock() == event) return *found;
    auto entry = std::make_unique<Kept>();
    entry->source = event;
    try {
        entry->look = row_look(event->event(), theme_);
    } catch (const std::exception& error) {
        // One event that cannot be shown must not hide the others.
        std::fprintf(stderr, "信号行无法显示：%s\n", error.what());
    }
    entry->detail = row_detail_document(entry->look, fonts_);
    Kept* raw = entry.release();
    cache_.insert(event.get(), raw);
    return *raw;
}

void SignalRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const SignalListModel*>(index.model());
    if (model == nullptr || !index.isValid()) return;
    Kept& row = kept(model->event_ptr(index.row()));
    // The mark of a later withdrawal is the list's, not the event's: it may come at any time.
    row.look.revoked = index.data(SignalListModel::RevokedRole).toBool();
    // No look for the mouse's row; selected rows (to be copied) have their own, and the
    // keyboard's row, while the list has the focus, the hover ground.
    const RowState state = option.state.testFlag(QStyle::State_Selected)   ? RowState::selected
                           : option.state.testFlag(QStyle::State_HasFocus) ? RowState::current
                                                                           : RowState::plain;
    paint_row(*painter, option.rect, theme_, fonts_, row.look, *row.detail, state);
}

bool SignalRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip)
        return QAbstractItemDelegate::helpEvent(event, view, option, index);
    const auto* model = qobject_cast<const SignalListModel*>(index.model());
    if (model != nullptr && index.isValid()) {
        const Kept& row = kept(model->event_ptr(index.row()));
        if (row_detail_elided(option.rect, fonts_, row.look, *row.detail)) {
            // As escaped rich text on one line: the service's texts are never read as markup.
            const QString text = QStringLiteral("<p style='white-space:pre'>") +
                                 row_detail_text(row.look).toHtmlEscaped() + QStringLiteral("</p>");
            QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
            return true;
        }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

QSize SignalRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // As wide as the view makes it.
    return {1, Metrics::row_height};
}

}  // namespace vorantis
