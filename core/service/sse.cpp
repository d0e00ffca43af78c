/*
 * Turns raw stream bytes into lines, keeping an unfinished tail between reads, and turns those
 * lines into callbacks that pair the current event name with a data text.
 */
#include "service/sse.h"

#include "common/text.h"

namespace vorantis {

void SseFramer::feed(std::string_view bytes, const LineHandler& on_line) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // For "a\r\n\n" the first LF is swallowed here and the second, with after_cr_ now false,
        // yields the empty line that ends an event.
        if (c == '\n' && after_cr_ && i == start && partial_.empty()) {
            // Second half of a CRLF: the line already ended at the CR.
            after_cr_ = false;
            start = i + 1;
            continue;
        }
        after_cr_ = false;
        if (c != '\n' && c != '\r') continue;
        append_partial(bytes.substr(start, i - start));
        std::string line = to_valid_utf8(partial_);
        partial_.clear();
        start = i + 1;
        after_cr_ = (c == '\r');
        on_line(line);
    }
    append_partial(bytes.substr(start));
}

void SseFramer::append_partial(std::string_view piece) {
    // Counts raw bytes before UTF-8 repair, across reads; exactly MAX_LINE_BYTES still passes.
    if (partial_.size() + piece.size() > MAX_LINE_BYTES) {
        partial_.clear();
        partial_.shrink_to_fit();
        throw LineTooLong("数据行超过 " + std::to_string(MAX_LINE_BYTES / 1024) + " KiB，连接已断开");
    }
    partial_.append(piece);
}

void SseEventReader::handle_line(const std::string& line, const DataHandler& on_data) {
    const std::string_view view(line);
    if (view.starts_with("event:")) {
        event_name_ = std::string(trim(view.substr(6)));
    } else if (view.starts_with("data:")) {
        // Two data lines in a row make two calls with the same name; they are not joined.
        on_data(event_name_, std::string(trim(view.substr(5))));
    } else if (view.empty()) {
        event_name_.clear();
    }
}

}  // namespace vorantis
