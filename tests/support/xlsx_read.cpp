/*
 * Reads back the first sheet of an .xlsx workbook with zlib and plain string searches instead of
 * an XML parser. The archive is unpacked whole into memory, then the shared strings and cell
 * formats are gathered into vectors, because cells refer to both by index, and each cell is
 * resolved against them. Tags are matched literally, so a name with a namespace prefix is not
 * found under its bare name. The helpers keep no state between calls.
 */
#include "support/xlsx_read.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace vorantis::test {

namespace {

// Builds the number from the highest byte down, so the bytes 50 4B 03 04 give 0x04034b50 whatever
// the host's byte order. A range past the end throws before any byte is read. The result holds at
// most 4 bytes.
std::uint32_t le(const std::string& bytes, std::size_t at, int size) {
    if (at + static_cast<std::size_t>(size) > bytes.size()) throw std::runtime_error("zip: cut short");
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::string inflate_raw(const std::string& data, std::size_t size) {
    std::string out(size, '\0');
    z_stream z{};
    // Negative window bits select raw deflate: ZIP entries carry no zlib header or trailer, which
    // the positive value would demand.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::runtime_error("zip: inflateInit2");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    // The buffer has exactly the declared size, so the single Z_FINISH call must reach the end of
    // the stream. Data that is cut, or unpacks to more or less than declared, throws.
    if (status != Z_STREAM_END || z.total_out != size) throw std::runtime_error("zip: bad deflate data");
    return out;
}

std::string decode_entities(std::string text) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    // The ampersand entity comes last so that text is decoded only once: "&amp;lt;" becomes "&lt;"
    // and not "<". Searching on from at + 1 keeps a new "&" from joining the text after it.
    for (const auto& [from, to] : entities)
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, std::char_traits<char>::length(from), to);
    return text;
}

std::string attribute(const std::string& attributes, const std::string& name) {
    const std::string key = name + "=\"";
    for (std::size_t at = attributes.find(key); at != std::string::npos; at = attributes.find(key, at + 1)) {
        // The key must start a name: looking for t in ' ht="15" t="s"' first hits the end of ht,
        // which is skipped.
        if (at > 0 && attributes[at - 1] != ' ' && attributes[at - 1] != '\t' && attributes[at - 1] != '\n')
            continue;
        const std::size_t begin = at + key.size();
        return attributes.substr(begin, attributes.find('"', begin) - begin);
    }
    return {};
}

// An element found in a text: its attributes and what it holds (empty for <x/>).
struct Element {
    std::string attributes;
    std::string inner;
};

// Every <name ...>...</name> or <name .../> from `from` on, in order; not nested in itself.
std::vector<Element> elements(const std::string& xml, const std::string& name) {
    std::vector<Element> out;
    const std::string open = "<" + name;
    const std::string close = "</" + name + ">";
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        const char after = at + open.size() < xml.size() ? xml[at + open.size()] : '\0';
        if (after != ' ' && after != '>' && after != '/') continue;  // <c> and not <cols>
        const std::size_t tag_end = xml.find('>', at);
        if (tag_end == std::string::npos) throw std::runtime_error("xml: open tag not closed");
        Element e;
        const bool empty = xml[tag_end - 1] == '/';
        e.attributes = xml.substr(at + open.size(), tag_end - at - open.size() - (empty ? 1 : 0));
        if (!empty) {
            const std::size_t end = xml.find(close, tag_end);
            if (end == std::string::npos) throw std::runtime_error("xml: no " + close);
            e.inner = xml.substr(tag_end + 1, end - tag_end - 1);
        }
        out.push_back(std::move(e));
    }
    return out;
}

// The texts of the <t> elements inside each `element`, joined per element.
std::vector<std::string> texts_of(const std::string& xml, const std::string& element) {
    std::vector<std::string> out;
    for (const auto& e : elements(xml, element)) {
        std::string text;
        // Rich text spreads one string over several runs, each with its own t element: "Hel" and
        // "lo" give "Hello".
        for (const auto& t : elements(e.inner, "t")) text += decode_entities(t.inner);
        // Added even when empty, so that positions in the result still match the indexes cells
        // use.
        out.push_back(text);
    }
    return out;
}

}  // namespace

std::map<std::string, std::string> unzip(const std::string& archive) {
    // Searched from the back, because this record closes the archive and the same four bytes may
    // occur earlier in entry data.
    const std::size_t eocd = archive.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos) throw std::runtime_error("zip: no end of central directory");
    const std::uint32_t entries = le(archive, eocd + 10, 2);
    std::size_t at = le(archive, eocd + 16, 4);
    std::map<std::string, std::string> out;
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (le(archive, at, 4) != 0x02014b50) throw std::runtime_error("zip: bad central directory entry");
        const std::uint32_t method = le(archive, at + 10, 2);
        // Sizes come from the central directory, since a local header may hold zeros when the
        // archive was written as a stream.
        const std::uint32_t packed = le(archive, at + 20, 4);
        const std::uint32_t size = le(archive, at + 24, 4);
        const std::uint32_t name_length = le(archive, at + 28, 2);
        const std::uint32_t skip = le(archive, at + 30, 2) + le(archive, at + 32, 2);
        const std::size_t local = le(archive, at + 42, 4);
        const std::string name = archive.substr(at + 46, name_length);
        at += 46 + name_length + skip;

        if (le(archive, local, 4) != 0x04034b50) throw std::runtime_error("zip: bad local header of " + name);
        // The name and extra field lengths are read again here because the local extra field can
        // differ from the central one. With an 8-byte name and no extra field, the data starts at
        // local + 38.
        const std::size_t data = local + 30 + le(archive, local + 26, 2) + le(archive, local + 28, 2);
        // substr would silently shorten a range that runs past the end.
        if (data + packed > archive.size()) throw std::runtime_error("zip: data of " + name + " cut short");
        const std::string bytes = archive.substr(data, packed);
        if (method == 0)
            out[name] = bytes;
        else if (method == 8)
            out[name] = inflate_raw(bytes, size);
        else
            throw std::runtime_error("zip: method " + std::to_string(method) + " of " + name);
    }
    return out;
}

std::map<std::string, SheetCell> first_sheet_cells(const std::string& xlsx) {
    const auto files = unzip(xlsx);
    const auto sheet = files.find("xl/worksheets/sheet1.xml");
    if (sheet == files.end()) throw std::runtime_error("xlsx: no first sheet");
    std::vector<std::string> shared;
    if (const auto strings = files.find("xl/sharedStrings.xml"); strings != files.end())
        shared = texts_of(strings->second, "si");
    // Each cell style (cellXfs' xf, in order) names a number format.
    std::vector<std::string> formats;
    if (const auto styles = files.find("xl/styles.xml"); styles != files.end())
        for (const auto& xfs : elements(styles->second, "cellXfs"))
            for (const auto& xf : elements(xfs.inner, "xf"))
                formats.push_back(attribute(xf.attributes, "numFmtId"));

    std::map<std::string, SheetCell> cells;
    for (const auto& c : elements(sheet->second, "c")) {
        SheetCell out;
        out.type = attribute(c.attributes, "t");
        const std::string style = attribute(c.attributes, "s");
        const std::size_t style_index = style.empty() ? 0 : std::stoul(style);
        // A cell without a style attribute counts as style 0 and takes the first listed format;
        // "0" is used when the index lies beyond the list, as when there is no styles part.
        out.num_format = style_index < formats.size() ? formats[style_index] : "0";
        if (out.type == "inlineStr") {
            const auto texts = texts_of(c.inner, "is");
            out.value = texts.empty() ? std::string() : texts.front();
        } else {
            const auto v = elements(c.inner, "v");
            if (!v.empty()) out.value = decode_entities(v.front().inner);
            if (out.type == "s") {
                // Here v holds a position, not text: 3 selects the fourth shared string.
                const std::size_t index = std::stoul(out.value);
                if (index >= shared.size()) throw std::runtime_error("xlsx: shared string out of range");
                out.value = shared[index];
            }
        }
        // Rows are not tracked; the cell's own reference places it, and a repeated one keeps the
        // last cell.
        cells[attribute(c.attributes, "r")] = out;
    }
    return cells;
}

}  // namespace vorantis::test
