// Line framing and field rules of the event stream.
#include <gtest/gtest.h>

#include "service/sse.h"

namespace {

std::vector<std::string> frame_in_pieces(const std::string& bytes, const std::vector<std::size_t>& cuts) {
    vorantis::SseFramer framer;
    std::vector<std::string> lines;
    std::size_t start = 0;
    auto pieces = cuts;
    pieces.push_back(bytes.size());
    for (std::size_t end : pieces) {
        framer.feed(std::string_view(bytes).substr(start, end - start),
                    [&](const std::string& line) { lines.push_back(line); });
        start = end;
    }
    return lines;
}

TEST(SseFramer, EveryLineEndAtEverySplitGivesTheSameLines) {
    // The last data line has 旭 cut short before "x" and a stray byte at its end: each becomes
    // one U+FFFD wherever the reads split it.
    const std::vector<std::string> sent{"event: signal", "data: {\"name\":\"旭光电子\"}", "", ": ping", "",
                                        "data: \xe6\x97x\xff", ""};
    std::vector<std::string> expected = sent;
    expected[5] = "data: \xef\xbf\xbdx\xef\xbf\xbd";
    for (const std::string le : {"\n", "\r\n", "\r"}) {
        std::string bytes;
        for (const auto& l : sent) bytes += l + le;
        // One read, then every two-piece split, including between CR and LF and inside 旭.
        EXPECT_EQ(frame_in_pieces(bytes, {}), expected);
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            EXPECT_EQ(frame_in_pieces(bytes, {cut}), expected) << "cut at " << cut;
        }
        // Byte by byte.
        std::vector<std::size_t> every;
        for (std::size_t i = 1; i < bytes.size(); ++i) every.push_back(i);
        EXPECT_EQ(frame_in_pieces(bytes, every), expected);
    }
}

TEST(SseFramer, LineIsHandedOnWhenItsEndArrives) {
    vorantis::SseFramer framer;
    std::vector<std::string> lines;
    const auto sink = [&](const std::string& l) { lines.push_back(l); };
    framer.feed("data: 1\r", sink);
    ASSERT_EQ(lines, std::vector<std::string>{"data: 1"});  // not held back waiting for a possible LF
    framer.feed("\n", sink);
    EXPECT_EQ(lines.size(), 1u);  // the LF completes the CRLF, no empty line
    framer.feed("\r\r\n\n", sink);
    EXPECT_EQ(lines, (std::vector<std::string>{"data: 1", "", "", ""}));
    framer.feed("partial", sink);
    EXPECT_EQ(lines.size(), 4u);
}

TEST(SseFramer, InvalidBytesBecomeReplacementCharacters) {
    const auto lines = frame_in_pieces("data: a\xff\xfe" "b\nnext\n", {8});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "data: a\xEF\xBF\xBD\xEF\xBF\xBD" "b");  // one U+FFFD per stray byte
    EXPECT_EQ(lines[1], "next");
}

struct Dispatch {
    std::string name;
    std::string data;
    bool operator==(const Dispatch&) const = default;
};

std::vector<Dispatch> read_lines(const std::vector<std::string>& lines) {
    vorantis::SseEventReader reader;
    std::vector<Dispatch> out;
    for (const auto& l : lines)
        reader.handle_line(l, [&](const std::string& n, const std::string& d) { out.push_back({n, d}); });
    return out;
}

TEST(SseEventReader, FieldRules) {
    struct Case {
        std::vector<std::string> lines;
        std::vector<Dispatch> expected;
    };
    const Case cases[] = {
        {{"event:signal", "data:{}"}, {{"signal", "{}"}}},
        {{"event: signal ", "data:  {\"a\":1}  "}, {{"signal", "{\"a\":1}"}}},
        {{"Event: signal", "data: {}"}, {{"", "{}"}}},  // case-sensitive: no name
        {{"event: signal", ": ping", "id: 42", "retry: 100", "data: {}"}, {{"signal", "{}"}}},
        {{"event: signal", "data: 1", "data: 2"}, {{"signal", "1"}, {"signal", "2"}}},
        {{"event: signal", "data: 1", "", "data: 2"}, {{"signal", "1"}, {"", "2"}}},
        {{" event: signal", "data: x"}, {{"", "x"}}},  // not at the very start of the line
        {{"event: heartbeat", "data: {\"ts\":\"t\"}"}, {{"heartbeat", "{\"ts\":\"t\"}"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_lines(c.lines), c.expected) << c.lines.front();
}

}  // namespace
