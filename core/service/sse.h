#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorantis {

class LineTooLong : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Cuts a byte stream into lines at LF, CR or CRLF. A line is handed on the moment its
// end arrives; a CR that ends one read and an LF that starts the next are one line end.
// Each line is decoded as UTF-8 with invalid bytes replaced by U+FFFD. Since CR and LF
// never occur inside a multi-byte character, a character split across reads is whole.
class SseFramer {
public:
    // Events are a few hundred bytes; a line this long is a broken or hostile stream.
    static constexpr std::size_t MAX_LINE_BYTES = 1 << 20;


    using LineHandler = std::function<void(const std::string& line)>;

    // Calls on_line for every line completed by these bytes. If on_line throws, the
    // rest of the bytes are dropped and the framer must not be fed again. A line longer
    // than MAX_LINE_BYTES throws LineTooLong: the connection must end, since skipping the
    // line could let the cursor pass the event in it.
    void feed(std::string_view bytes, const LineHandler& on_line);

private:
    void append_partial(std::string_view piece);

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
