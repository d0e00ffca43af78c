#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorantis {

// Connection states the receiver reports, and "offline" before the first report.
namespace connection_state {
inline constexpr std::string_view CONNECTED = "connected";
inline constexpr std::string_view RECONNECTING = "reconnecting";
inline constexpr std::string_view DISCONNECTED = "disconnected";
inline constexpr std::string_view UNAUTHORIZED = "unauthorized";
inline constexpr std::string_view LIMITED = "limited";
inline constexpr std::string_view OFFLINE = "offline";
}  // namespace connection_state

// The three looks of the status dot and the tray icon.
enum class DisplayState { Connected, Reconnecting, Offline };

inline constexpr std::size_t WINDOW_DETAIL_CHARS = 40;
inline constexpr std::size_t TRAY_DETAIL_CHARS = 60;

// "connected" and "reconnecting" look like themselves; every other state is offline.
DisplayState display_state(std::string_view state);
std::string_view display_state_name(DisplayState state);

// The main window's label of a state; a state without one is shown as itself.
std::string window_label(std::string_view state);
// The window's whole status text: the label, plus " · " and the detail for a state other than
// "connected". The status line shows it cut (status_line_shown) and all of it as its tooltip.
std::string window_status_text(std::string_view state, std::string_view detail);
// What the status line shows of a status text: the part after the label (after the first
// " · ") in at most 40 characters, a cut one ending with "…"; a text without a label in at
// most 40 characters likewise.
std::string status_line_shown(std::string_view text);
// At most 60 characters of the detail, a cut one ending with "…".
std::string tray_detail(std::string_view detail);
// HH:MM:SS of a heartbeat's ts (its characters 12 to 19), or the whole ts when shorter.
std::string heartbeat_clock(std::string_view ts);

}  // namespace vorantis
