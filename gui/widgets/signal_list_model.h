#pragma once

#include <QAbstractListModel>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/json.h"
#include "state/listed_event.h"
#include "visual/theme.h"

namespace vorantis {

// The events of one list of the main window in display order (occurred_at, then seq), and as
// rows the ones that pass the list's filter (all of them without one). Events are shared,
// immutable compact records (ListedEvent): the live list and a group list hold the same one,
// and a changed event is a new object. A row costs a pointer; what a row shows is worked out
// from the record only when it is painted or asked for.
class SignalListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Event = std::shared_ptr<const ListedEvent>;
    using Filter = std::function<bool(const ListedEvent&)>;
    enum Role {
        WithdrawnRole = Qt::UserRole + 1,  // bool: drawn faded and struck out (a revocation, or revoked)
        KindColorRole,                     // QColor of the kind label and the bar
        RevokedRole,                       // bool: a later event withdrew it; its row carries WITHDRAWN_TAG
    };

    explicit SignalListModel(const Theme& theme, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole and AccessibleTextRole: time, kind, code, name and detail as plain text.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The rows: the events that pass the filter. event() unpacks the row's whole event.
    Json event(int row) const { return rows_.at(static_cast<std::size_t>(row))->event(); }
    const Event& event_ptr(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    const std::vector<Event>& events() const { return rows_; }
    // Every event of the list, shown or not.
    const std::vector<Event>& all_events() const { return all_; }
    bool filtered() const { return static_cast<bool>(filter_); }

    // The list becomes `events`. The unchanged beginning and end of the rows stay as they are
    // (a view scrolled there does not move) and only the part between them changes; where an
    // event equals the one listed, `events` is given the listed object, so that lists sharing
    // events keep sharing them.
    void set_events(std::vector<Event>& events);
    // Places a new event by its occurred_at and seq, as a row too when it passes the filter;
    // false (nothing changes) when an event with the same occurred_at and seq is listed already.
    bool insert_event(const Event& event);
    // Events that are one of the keys' objects become its value.
    void replace_events(const std::unordered_map<const ListedEvent*, Event>& replacements);
    // Rows become the events that pass `filter`; an empty one shows every event. The rows
    // start again from the top: another filter lists other events. `narrows`: what passes
    // `filter` passed the one before (the trader typed on), so only the rows are looked at.
    void set_filter(Filter filter, bool narrows = false);

    // The events with these event_ids were withdrawn by later ones (the whole set of the list's
    // day); the rows whose mark changes are repainted. Marks outlive filters and swaps of the day.
    void set_withdrawn(std::unordered_set<std::string> event_ids);
    // One more: the event with this event_id, listed now or later, is withdrawn.
    void mark_withdrawn(const std::string& event_id);
    bool revoked(const ListedEvent& event) const;

    // The rows as text a spreadsheet or a chat takes: time, kind, code, name and detail
    // separated by tabs, one row per line, in the order given.
    QString rows_as_text(const std::vector<int>& rows) const;

private:
    // The rows become `wanted`, with the least change (see set_events); rows equal to the
    // wanted ones take the wanted objects.
    void show(std::vector<Event> wanted);
    std::vector<Event> passing() const;
    // Repaints the rows whose event_id `changed` says changed its mark.
    void repaint_marked(const std::function<bool(const std::string&)>& changed);

    const Theme& theme_;
    std::vector<Event> all_;
    std::vector<Event> rows_;
    Filter filter_;
    std::unordered_set<std::string> withdrawn_;
};

}  // namespace vorantis
