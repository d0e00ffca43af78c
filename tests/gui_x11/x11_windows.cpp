/*
 * Questions an X server through xcb and turns the replies into plain structs, ids and pixel
 * values. Each public function works over a connection of its own, waits for its replies and
 * disconnects on return, so no state passes from one call to the next. A failed connection or a
 * missing main reply comes back as an empty vector, nullopt or false. Replies are malloc'ed by
 * xcb, hence the unique_ptrs that release them with free. The rectangle from geometry_of is in
 * root coordinates, so it can go straight into screen_pixels.
 */
#include "x11_windows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace vorantis::test {

namespace {

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// xcb_connect never returns null: a failure comes back as an error object that must still be
// disconnected, which `c` does on leaving. Callers then need only test for null.
Connection connect(const std::string& display = {}) {
    Connection c(xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(c.get()) != 0) return Connection(nullptr, &xcb_disconnect);
    return c;
}

// The 0 is only_if_exists: an unknown name is created, so XCB_ATOM_NONE means that the request
// itself failed.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The property's bytes, or nothing when it is absent or not of `type`.
std::string property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    // The length is counted in 32-bit units, so 4096 reads at most 16384 bytes and a longer value
    // is cut there.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 4096), nullptr), &std::free);
    if (!reply || reply->type != type) return {};
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    // The value has no terminating zero and lies inside the reply, so it is copied by length
    // before the reply is freed.
    return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

std::vector<XWindow> windows_of(pid_t pid, const std::string& display) {
    std::vector<XWindow> out;
    const Connection c = connect(display);
    if (!c) return out;
    xcb_connection_t* x = c.get();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const xcb_atom_t net_wm_pid = atom(x, "_NET_WM_PID");
    const xcb_atom_t net_wm_name = atom(x, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(x, "UTF8_STRING");
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr), &std::free);
    if (!tree) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t w = children[i];
        const std::string owner = property(x, w, net_wm_pid, XCB_ATOM_CARDINAL);
        // One 32-bit CARDINAL is four bytes. A window without the property gives an empty string
        // and is skipped here.
        if (owner.size() != 4) continue;
        std::uint32_t owner_pid = 0;
        std::memcpy(&owner_pid, owner.data(), 4);
        if (owner_pid != static_cast<std::uint32_t>(pid)) continue;
        XWindow found;
        found.id = w;
        found.title = property(x, w, net_wm_name, utf8);
        // Reached when the UTF-8 title is absent, of another type or empty. A WM_NAME of a type
        // other than STRING leaves the title empty.
        if (found.title.empty()) found.title = property(x, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, w), nullptr), &std::free);
        // A window destroyed since the tree was read has no attributes reply; it stays in the list
        // as not viewable.
        found.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        out.push_back(std::move(found));
    }
    return out;
}

std::optional<XGeometry> geometry_of(std::uint32_t window, const std::string& display) {
    const Connection c = connect(display);
    if (!c) return std::nullopt;
    xcb_connection_t* x = c.get();
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> size(
        xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr), &std::free);
    if (!size) return std::nullopt;
    // The geometry reply's own x and y are relative to the parent, so only its size is used.
    // Translating the window's (0, 0) to the root gives the position: without borders, a child at
    // (10, 20) in a parent at (100, 50) yields (110, 70).
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
        xcb_translate_coordinates_reply(x, xcb_translate_coordinates(x, window, size->root, 0, 0), nullptr),
        &std::free);
    if (!at) return std::nullopt;
    return XGeometry{at->dst_x, at->dst_y, size->width, size->height};
}

std::optional<XGeometry> screen_of(const std::string& display) {
    const Connection c = connect(display);
    if (!c) return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    return XGeometry{0, 0, screen->width_in_pixels, screen->height_in_pixels};
}

std::vector<std::uint32_t> stacking(const std::string& display) {
    std::vector<std::uint32_t> out;
    const Connection c = connect(display);
    if (!c) return out;
    xcb_connection_t* x = c.get();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr), &std::free);
    if (!tree) return out;
    // The server lists children from bottom to top; filtering in that order keeps the stacking.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr),
            &std::free);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) out.push_back(children[i]);
    }
    return out;
}

std::optional<std::vector<std::uint32_t>> screen_pixels(const XGeometry& area, const std::string& display) {
    if (area.width <= 0 || area.height <= 0) return std::nullopt;
    const Connection c = connect(display);
    if (!c) return std::nullopt;
    xcb_connection_t* x = c.get();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    // The server refuses a rectangle that reaches outside the screen, so such an area gives no
    // reply and ends as nullopt.
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(
            x,
            xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(area.x),
                          static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
                          static_cast<std::uint16_t>(area.height), ~0U),
            nullptr),
        &std::free);
    // The test servers run at 24 bits in 32-bit pixels; anything else is not read.
    const auto count = static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height);
    // The length must match exactly because the copy below reads count * 4 bytes: 200x100 is 20000
    // pixels and needs 80000.
    if (!image || image->depth != 24 ||
        static_cast<std::size_t>(xcb_get_image_data_length(image.get())) != count * 4)
        return std::nullopt;
    std::vector<std::uint32_t> out(count);
    std::memcpy(out.data(), xcb_get_image_data(image.get()), count * 4);
    // At depth 24 the top byte carries no colour and its content is not defined; clearing it lets
    // pixels be compared as plain numbers.
    for (auto& pixel : out) pixel &= 0xFFFFFFU;
    return out;
}

// True means that the server accepted the message, not that the window has closed: the owner
// handles it in its own event loop, so callers must wait for the effect.
bool request_close(std::uint32_t window) {
    const Connection c = connect();
    if (!c) return false;
    xcb_connection_t* x = c.get();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(x, "WM_PROTOCOLS");
    event.data.data32[0] = atom(x, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    const xcb_void_cookie_t sent =
        xcb_send_event_checked(x, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // Waiting for the check also flushes the request, so the message has reached the server before
    // the connection closes.
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(x, sent), &std::free);
    return !error;
}

}  // namespace vorantis::test
