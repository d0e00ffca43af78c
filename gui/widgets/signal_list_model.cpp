/*
 * Keeps two ordered lists of shared event records: all_ holds the whole list, rows_ the part that
 * passes filter_ and that views see. Changes reach all_ first and then rows_, with the Qt signals
 * a view needs to keep its scroll position and selection. A separate set of withdrawn event ids is
 * consulted when a row is read, so a mark never alters a record. The binary searches rely on both
 * lists being sorted by occurred_at and then seq.
 */
#include "widgets/signal_list_model.h"

#include <QStringList>
#include <QTextDocumentFragment>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <tuple>

#include "state/spreadsheet_text.h"
#include "visual/conditions.h"
#include "widgets/qt_text.h"
#include "widgets/signal_row.h"

namespace vorantis {

namespace {

// The pointer test comes first, so lists that share their objects are compared without looking
// into the records.
bool same_event(const SignalListModel::Event& a, const SignalListModel::Event& b) { return a == b || *a == *b; }

// The day's order, as the cache lists it: occurred_at as text, then seq.
std::tuple<std::string_view, std::int64_t> order_key(const ListedEvent& event) {
    // The text part is a view, so a key must not be used after its event is gone.
    return {event.field(ListedEvent::Field::occurred_at), event.seq()};
}

std::vector<SignalListModel::Event>::const_iterator place_of(
    const std::vector<SignalListModel::Event>& list, const std::tuple<std::string_view, std::int64_t>& key) {
    // Only valid on a list already sorted by order_key. set_events does not sort, so what it is
    // given must be in this order.
    return std::lower_bound(list.begin(), list.end(), key,
                            [](const SignalListModel::Event& row, const auto& k) { return order_key(*row) < k; });
}

// The unchanged beginning and end of two lists, and between them the positions both have.
struct Match {
    std::size_t head = 0;
    std::size_t tail = 0;
};

Match match_ends(const std::vector<SignalListModel::Event>& old_list, const std::vector<SignalListModel::Event>& new_list) {
    Match m;
    const std::size_t old_count = old_list.size();
    const std::size_t new_count = new_list.size();
    while (m.head < old_count && m.head < new_count && same_event(old_list[m.head], new_list[m.head])) ++m.head;
    // Subtracting head keeps an element from being counted at both ends. With old [A, A] and new
    // [A], head is 1 and tail must stay 0; a tail of 1 would make the size of the new middle, 1 -
    // 1 - 1, wrap around.
    while (m.tail < old_count - m.head && m.tail < new_count - m.head &&
           same_event(old_list[old_count - 1 - m.tail], new_list[new_count - 1 - m.tail]))
        ++m.tail;
    return m;
}

// Where an event of `events` equals the one listed at the same place (counted from either
// end), it becomes the listed object.
void keep_listed_objects(const std::vector<SignalListModel::Event>& listed, std::vector<SignalListModel::Event>& events) {
    const Match m = match_ends(listed, events);
    for (std::size_t i = 0; i < m.head; ++i) events[i] = listed[i];
    for (std::size_t i = 0; i < m.tail; ++i) events[events.size() - 1 - i] = listed[listed.size() - 1 - i];
    // Positions of the middle that exist in both lists, counted from the head. With 5 listed, 6
    // new, head 2 and tail 1, common is 2 and places 2 and 3 are compared.
    const std::size_t common = std::min(listed.size(), events.size()) - m.head - m.tail;
    for (std::size_t i = m.head; i < m.head + common; ++i)
        if (same_event(listed[i], events[i])) events[i] = listed[i];
}

}  // namespace

// The theme is held by reference and must outlive the model.
SignalListModel::SignalListModel(const Theme& theme, QObject* parent) : QAbstractListModel(parent), theme_(theme) {}

int SignalListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SignalListModel::data(const QModelIndex& index, int role) const {
    // After this check the row number lies within rows_, so the unchecked indexing below is in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != WithdrawnRole &&
        role != KindColorRole && role != RevokedRole)
        return {};
    // Asked at every paint of a row: no look is worked out for it.
    if (role == RevokedRole) return revoked(*rows_[static_cast<std::size_t>(index.row())]);
    try {
        const ListedEvent& record = *rows_[static_cast<std::size_t>(index.row())];
        RowLook look = row_look(record.event(), theme_);
        // The record does not know that a later event withdrew it; the mark comes from withdrawn_
        // and must be set before the look is evaluated below.
        look.revoked = revoked(record);
        if (role == WithdrawnRole) return drawn_withdrawn(look);
        if (role == KindColorRole) return look.kind_color;
        return row_plain_text(look);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "信号行无法显示：%s\n", error.what());
        return {};
    }
}

void SignalListModel::set_events(std::vector<Event>& events) {
    // Works against all_ rather than rows_, so events hidden by the filter keep their shared
    // objects too. It must run before all_ is overwritten.
    keep_listed_objects(all_, events);
    all_ = events;
    show(passing());
}

std::vector<SignalListModel::Event> SignalListModel::passing() const {
    if (!filter_) return all_;
    std::vector<Event> out;
    for (const auto& e : all_)
        if (filter_(*e)) out.push_back(e);
    return out;
}

void SignalListModel::show(std::vector<Event> wanted) {
    const std::size_t old_count = rows_.size();
    const std::size_t new_count = wanted.size();
    const Match m = match_ends(rows_, wanted);
    // Equal rows take the wanted objects without a repaint: the rows stay the list's own events.
    for (std::size_t i = 0; i < m.head; ++i) rows_[i] = wanted[i];
    for (std::size_t i = 0; i < m.tail; ++i) rows_[old_count - 1 - i] = wanted[new_count - 1 - i];
    // From A B C D to A X Y Z D, head and tail are 1, the middles 2 and 3, and common is 2: rows 1
    // and 2 change in place and one row is inserted at 3.
    const std::size_t old_middle = old_count - m.head - m.tail;
    const std::size_t new_middle = new_count - m.head - m.tail;
    const std::size_t common = std::min(old_middle, new_middle);

    // Rows of the middle that both lists have are changed in place.
    std::optional<std::size_t> first_changed;
    std::size_t last_changed = 0;
    for (std::size_t i = m.head; i < m.head + common; ++i) {
        const bool same = same_event(rows_[i], wanted[i]);
        rows_[i] = wanted[i];
        if (same) continue;
        if (!first_changed) first_changed = i;
        last_changed = i;
    }
    // One signal covers the whole span, including equal rows in between. It goes out before rows
    // are removed or inserted, while the row numbers still match what the view knows.
    if (first_changed)
        emit dataChanged(index(static_cast<int>(*first_changed)), index(static_cast<int>(last_changed)));

    const auto first = static_cast<int>(m.head + common);
    if (old_middle > common) {
        // Qt wants the last row inclusive, hence the -1, and wants to be told before rows_
        // changes.
        beginRemoveRows({}, first, first + static_cast<int>(old_middle - common) - 1);
        rows_.erase(rows_.begin() + first, rows_.begin() + first + static_cast<std::ptrdiff_t>(old_middle - common));
        endRemoveRows();
    } else if (new_middle > common) {
        beginInsertRows({}, first, first + static_cast<int>(new_middle - common) - 1);
        rows_.insert(rows_.begin() + first, wanted.begin() + first,
                     wanted.begin() + first + static_cast<std::ptrdiff_t>(new_middle - common));
        endInsertRows();
    }
}

bool SignalListModel::insert_event(const Event& event) {
    const auto key = order_key(*event);
    const auto at = place_of(all_, key);
    // The duplicate check looks at all_, so an event hidden by the filter is refused as well.
    if (at != all_.end() && order_key(**at) == key) return false;
    all_.insert(at, event);
    // The event is listed although no row appears, so the result is still true.
    if (filter_ && !filter_(*event)) return true;
    const auto row_at = place_of(rows_, key);
    const auto row = static_cast<int>(row_at - rows_.cbegin());
    beginInsertRows({}, row, row);
    rows_.insert(row_at, event);
    endInsertRows();
    return true;
}

void SignalListModel::replace_events(const std::unordered_map<const ListedEvent*, Event>& replacements) {
    if (replacements.empty()) return;
    // Matching is by object address, not by content. The replacement takes the old place without a
    // new search, so it must keep the same occurred_at and seq for the order to hold.
    for (auto& e : all_)
        if (const auto found = replacements.find(e.get()); found != replacements.end()) e = found->second;
    if (filter_) {
        // A renamed event may now pass the filter, or no longer.
        show(passing());
        return;
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto found = replacements.find(rows_[i].get());
        if (found == replacements.end()) continue;
        rows_[i] = found->second;
        const QModelIndex changed = index(static_cast<int>(i));
        emit dataChanged(changed, changed);
    }
}

void SignalListModel::set_filter(Filter filter, bool narrows) {
    beginResetModel();
    // Decided before filter is moved from and while filter_ is still the old one. Without an old
    // filter, or with an empty new one, the rows are rebuilt from all_.
    const bool from_rows = narrows && filter_ && filter;
    filter_ = std::move(filter);
    if (from_rows)
        rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [this](const Event& e) { return !filter_(*e); }),
                    rows_.end());
    else
        rows_ = passing();
    endResetModel();
}

bool SignalListModel::revoked(const ListedEvent& event) const {
    if (withdrawn_.empty()) return false;
    const std::string id(event.field(ListedEvent::Field::event_id));
    // Events without an id never count as withdrawn, which would otherwise mark all of them
    // together.
    return !id.empty() && withdrawn_.contains(id);
}

void SignalListModel::repaint_marked(const std::function<bool(const std::string&)>& changed) {
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (!changed(std::string(rows_[i]->field(ListedEvent::Field::event_id)))) continue;
        if (!first) first = i;
        last = i;
    }
    if (first) emit dataChanged(index(static_cast<int>(*first)), index(static_cast<int>(last)));
}

void SignalListModel::set_withdrawn(std::unordered_set<std::string> event_ids) {
    event_ids.erase(std::string());
    if (event_ids == withdrawn_) return;
    // The new marks must be in place before the repaint, because views ask data() again. Going
    // from {a, b} to {b, c} repaints rows with a or c, not b.
    std::swap(withdrawn_, event_ids);
    // `event_ids` now holds the marks before.
    repaint_marked([&](const std::string& id) { return withdrawn_.contains(id) != event_ids.contains(id); });
}

void SignalListModel::mark_withdrawn(const std::string& event_id) {
    // The second part of the insert result is false for an id already marked, so nothing is
    // repainted twice.
    if (event_id.empty() || !withdrawn_.insert(event_id).second) return;
    repaint_marked([&](const std::string& id) { return id == event_id; });
}

QString SignalListModel::rows_as_text(const std::vector<int>& rows) const {
    QStringList lines;
    for (const int row : rows) {
        // Row numbers outside the list are skipped and give no line.
        if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) continue;
        RowLook look;
        try {
            look = row_look(event(row), theme_);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "信号行无法复制：%s\n", error.what());
        }
        // The texts are the row's own, already on one line and free of control characters,
        // so a tab or a line break inside a field cannot shift the columns; a spreadsheet
        // that the rows are pasted into runs no formula of the service's.
        QString detail = QTextDocumentFragment::fromHtml(look.detail_html).toPlainText();
        detail.replace(QChar::Nbsp, QLatin1Char(' '));
        QStringList cells;
        // A withdrawn signal says so wherever it is pasted.
        const QString kind =
            revoked(*rows_[static_cast<std::size_t>(row)]) ? look.kind + QLatin1Char(' ') + qs(WITHDRAWN_TAG) : look.kind;
        // Each cell is made inert on its own before joining, so the four tabs between the five
        // cells are added afterwards. A row whose look failed still gives a line, from a default
        // RowLook.
        for (const QString& cell : {look.time, kind, look.code, look.name, detail.simplified()})
            cells << qs(inert_cell_text(cell.toStdString()));
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace vorantis
