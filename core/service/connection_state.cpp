/*
 * Turns the receiver's state names and details into what the user sees: one of three looks, a
 * window label, and texts cut for the status line and the tray. window_status_text joins label and
 * detail with " · ", and status_line_shown splits at that same separator, so the two must change
 * together. Outside text goes through printable before it is shown.
 */
#include "service/connection_state.h"

#include "common/text.h"

namespace vorantis {

DisplayState display_state(std::string_view state) {
    if (state == connection_state::CONNECTED) return DisplayState::Connected;
    if (state == connection_state::RECONNECTING) return DisplayState::Reconnecting;
    return DisplayState::Offline;
}

std::string_view display_state_name(DisplayState state) {
    switch (state) {
        case DisplayState::Connected: return connection_state::CONNECTED;
        case DisplayState::Reconnecting: return connection_state::RECONNECTING;
        // Leaves the switch for the return below, which also covers a value outside the enum.
        case DisplayState::Offline: break;
    }
    return connection_state::OFFLINE;
}

std::string window_label(std::string_view state) {
    if (state == connection_state::CONNECTED) return "已连接";
    if (state == connection_state::RECONNECTING) return "重连中";
    if (state == connection_state::DISCONNECTED) return "已断开";
    if (state == connection_state::UNAUTHORIZED) return "授权无效";
    if (state == connection_state::LIMITED) return "连接数过多";
    // "offline" has no label of its own, so it arrives here too and is shown as that word.
    return printable(state);
}

std::string window_status_text(std::string_view state, std::string_view detail) {
    std::string text = window_label(state);
    if (!detail.empty() && state != connection_state::CONNECTED) text += " · " + printable(detail);
    return text;
}

std::string status_line_shown(std::string_view text) {
    static constexpr std::string_view SEPARATOR = " · ";
    // Takes the first separator, so one inside the detail stays part of the detail. The label is
    // kept whole: a detail of 50 characters shows as the label, 39 characters and "…".
    const auto at = text.find(SEPARATOR);
    if (at == std::string_view::npos) return printable(bounded(text, WINDOW_DETAIL_CHARS));
    const std::size_t rest = at + SEPARATOR.size();
    return printable(text.substr(0, rest)) + printable(bounded(text.substr(rest), WINDOW_DETAIL_CHARS));
}

std::string tray_detail(std::string_view detail) {
    return printable(bounded(detail, TRAY_DETAIL_CHARS));
}

std::string heartbeat_clock(std::string_view ts) {
    // In YYYY-MM-DDTHH:MM:SS the date and the T fill positions 0 to 10, so the clock is the 8
    // characters from 11, and 19 is the least length that holds it.
    const std::string text = code_point_count(ts) >= 19 ? code_point_slice(ts, 11, 8) : to_valid_utf8(ts);
    return printable(bounded(text, 32));
}

}  // namespace vorantis
