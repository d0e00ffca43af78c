#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vorantis {

// Cuts a byte stream into lines at LF, CR or CRLF. A line is handed on the moment its
// end arrives; a CR that ends one read and an LF that starts the next are one line end.
// Each line is decoded as UTF-8 with invalid bytes replaced by U+FFFD. Since CR and LF
// never occur inside a multi-byte character, a character split across reads is whole.
class SseFramer {
public:
    using LineHandler = std::function<void(const std::string& line)>;

    // Calls on_line for every line completed by these bytes. If on_line throws, the
    // rest of the bytes are dropped and the framer must not be fed again.
    void feed(std::string_view bytes, const LineHandler& on_line);

private:
    std::string partial_;
    bool after_cr_ = false;
};

// Applies the stream's field rules to one line at a time: "event:" sets the event name,
// "data:" is dispatched at once with the current name, an empty line clears the name,
// everything else ("id:", "retry:", comments) is ignored.
class SseEventReader {
public:
    using DataHandler = std::function<void(const std::string& event_name, const std::string& data)>;

    void handle_line(const std::string& line, const DataHandler& on_data);

private:
    std::string event_name_;
};

}  // namespace vorantis
