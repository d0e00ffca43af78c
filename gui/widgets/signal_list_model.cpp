#include "widgets/signal_list_model.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <tuple>

#include "widgets/signal_row.h"

namespace vorantis {

namespace {

bool same_event(const SignalListModel::Event& a, const SignalListModel::Event& b) { return a == b || *a == *b; }

// The day's order, as the cache lists it: occurred_at as text, then seq.
std::tuple<std::string, std::int64_t> order_key(const Json& event) {
    return {read_text(event, "occurred_at"), read_int(event, "seq").value_or(0)};
}

}  // namespace

SignalListModel::SignalListModel(const Theme& theme, QObject* parent) : QAbstractListModel(parent), theme_(theme) {}

int SignalListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SignalListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != WithdrawnRole && role != KindColorRole)
        return {};
    try {
        const RowLook look = row_look(event(index.row()), theme_);
        if (role == WithdrawnRole) return look.withdrawn;
        if (role == KindColorRole) return look.kind_color;
        return row_plain_text(look);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "信号行无法显示：%s\n", error.what());
        return {};
    }
}

void SignalListModel::set_events(std::vector<Event>& events) {
    const std::size_t old_count = rows_.size();
    const std::size_t new_count = events.size();
    std::size_t head = 0;
    while (head < old_count && head < new_count && same_event(rows_[head], events[head])) {
        events[head] = rows_[head];
        ++head;
    }
    std::size_t tail = 0;
    while (tail < old_count - head && tail < new_count - head &&
           same_event(rows_[old_count - 1 - tail], events[new_count - 1 - tail])) {
        events[new_count - 1 - tail] = rows_[old_count - 1 - tail];
        ++tail;
    }
    const std::size_t old_middle = old_count - head - tail;
    const std::size_t new_middle = new_count - head - tail;
    const std::size_t common = std::min(old_middle, new_middle);

    // Rows of the middle that both lists have are changed in place.
    std::optional<std::size_t> first_changed;
    std::size_t last_changed = 0;
    for (std::size_t i = head; i < head + common; ++i) {
        if (same_event(rows_[i], events[i])) {
            events[i] = rows_[i];
            continue;
        }
        rows_[i] = events[i];
        if (!first_changed) first_changed = i;
        last_changed = i;
    }
    if (first_changed)
        emit dataChanged(index(static_cast<int>(*first_changed)), index(static_cast<int>(last_changed)));

    if (old_middle > common) {
        const auto first = static_cast<int>(head + common);
        beginRemoveRows({}, first, first + static_cast<int>(old_middle - common) - 1);
        rows_.erase(rows_.begin() + first, rows_.begin() + first + static_cast<std::ptrdiff_t>(old_middle - common));
        endRemoveRows();
    } else if (new_middle > common) {
        const auto first = static_cast<int>(head + common);
        beginInsertRows({}, first, first + static_cast<int>(new_middle - common) - 1);
        rows_.insert(rows_.begin() + first, events.begin() + first,
                     events.begin() + first + static_cast<std::ptrdiff_t>(new_middle - common));
        endInsertRows();
    }
}

bool SignalListModel::insert_event(const Event& event) {
    const auto key = order_key(*event);
    const auto at = std::lower_bound(rows_.begin(), rows_.end(), key,
                                     [](const Event& row, const auto& k) { return order_key(*row) < k; });
    if (at != rows_.end() && order_key(**at) == key) return false;
    const auto row = static_cast<int>(at - rows_.begin());
    beginInsertRows({}, row, row);
    rows_.insert(at, event);
    endInsertRows();
    return true;
}

void SignalListModel::replace_events(const std::unordered_map<const Json*, Event>& replacements) {
    if (replacements.empty()) return;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto found = replacements.find(rows_[i].get());
        if (found == replacements.end()) continue;
        rows_[i] = found->second;
        const QModelIndex changed = index(static_cast<int>(i));
        emit dataChanged(changed, changed);
    }
}

}  // namespace vorantis
