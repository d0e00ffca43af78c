#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <unordered_map>

#include "state/listed_event.h"

namespace vorantis {

// What the main window's search field asks for: the typed text, trimmed, found in an event's
// code (as shown, display_code), name, strategy or kind label (as the row shows it, "买入",
// "撤单"), ignoring case. An empty search is no filter at all.
class SignalSearch {
public:
    // Longest text the field takes: codes, names and strategies are a few characters.
    static constexpr int MAX_LENGTH = 64;

    SignalSearch() = default;
    explicit SignalSearch(const QString& typed);

    bool active() const { return !needle_.isEmpty(); }
    const QString& text() const { return needle_; }
    // Lists of a day may hold 100,000 events: a field of plain ASCII (codes, most strategies)
    // is searched without building a QString.
    bool matches(const ListedEvent& event) const;

private:
    bool found_in(std::string_view field) const;

    QString needle_;
    std::string ascii_needle_;  // lower case; empty when the needle is not plain ASCII
    std::unordered_map<std::string, bool> kinds_;  // known event types: whether their label holds the needle
};

}  // namespace vorantis
