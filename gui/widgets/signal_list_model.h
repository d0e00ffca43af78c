#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/json.h"
#include "visual/theme.h"

namespace vorantis {

// The events of one list of the main window, one row each, in display order (occurred_at,
// then seq). Events are shared, immutable objects: the live list and a group list hold the
// same one, and a changed event is a new object. A row costs a pointer; what a row shows is
// worked out only when it is painted or asked for.
class SignalListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Event = std::shared_ptr<const Json>;
    enum Role {
        WithdrawnRole = Qt::UserRole + 1,  // bool: a revocation, drawn faded and struck out
        KindColorRole,                     // QColor of the kind label and the bar
    };

    explicit SignalListModel(const Theme& theme, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole and AccessibleTextRole: time, kind, code, name and detail as plain text.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const Json& event(int row) const { return *rows_.at(static_cast<std::size_t>(row)); }
    const Event& event_ptr(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    const std::vector<Event>& events() const { return rows_; }

    // The list becomes `events`. The unchanged beginning and end stay as they are (a view
    // scrolled there does not move) and only the part between them changes; where an event
    // equals the one listed, `events` is given the listed object, so that lists sharing
    // events keep sharing them.
    void set_events(std::vector<Event>& events);
    // Places a new event by its occurred_at and seq; false (nothing changes) when an event
    // with the same occurred_at and seq is listed already.
    bool insert_event(const Event& event);
    // Rows holding one of the keys' objects hold its value instead.
    void replace_events(const std::unordered_map<const Json*, Event>& replacements);

private:
    const Theme& theme_;
    std::vector<Event> rows_;
};

}  // namespace vorantis
