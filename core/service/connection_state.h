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
// The window's status text: the label, plus " · " and the first 40 characters of the detail
// for a state other than "connected".
std::string window_status_text(std::string_view state, std::string_view detail);
// The first 60 characters of the detail.
std::string tray_detail(std::string_view detail);
// HH:MM:SS of a heartbeat's ts (its characters 12 to 19), or the whole ts when shorter.
std::string heartbeat_clock(std::string_view ts);

}  // namespace vorantis
