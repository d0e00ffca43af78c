#include "desktop/idle_memory.h"

#include <QBackingStore>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "common/text.h"

#ifdef __linux__
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef _WIN32
#include <windows.h>
#endif

namespace vorantis {

namespace {

std::optional<std::uintptr_t> hex_of(std::string_view text) {
    std::uintptr_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// One mapping's header and the counters that decide whether its pages may be dropped.
struct Mapping {
    AddressRange range;
    MappedFile file;
    std::string path;
    bool private_read_only = false;
    bool of_a_file = false;
    std::optional<long long> rss, private_dirty, shared_dirty, anonymous, swap, locked;
    bool pinned = false;  // locked, device memory, huge pages or a fault handler of its own

    bool droppable() const {
        if (!private_read_only || !of_a_file || pinned) return false;
        if (!rss || !private_dirty || !shared_dirty || !anonymous || !swap) return false;
        return *rss > 0 && *private_dirty == 0 && *shared_dirty == 0 && *anonymous == 0 && *swap == 0 &&
               locked.value_or(0) == 0;
    }
};

// "7f42...-7f43... r--p 00000000 fe:00 1057101    /usr/lib/x.so": the range, and whether it
// is a private, read-only view of a file on disk. Nullopt when the line is no header.
std::optional<Mapping> header_of(std::string_view line) {
    const std::size_t dash = line.find('-');
    const std::size_t space = line.find(' ');
    if (dash == std::string_view::npos || space == std::string_view::npos || dash > space)
        return std::nullopt;
    const auto begin = hex_of(line.substr(0, dash));
    const auto end = hex_of(line.substr(dash + 1, space - dash - 1));
    if (!begin || !end || *end <= *begin) return std::nullopt;
    // Permissions, offset, device, inode, then the path (which may hold spaces).
    std::string_view rest = line.substr(space + 1);
    std::string_view fields[4];
    for (auto& field : fields) {
        rest = trim(rest);
        const std::size_t gap = rest.find(' ');
        field = rest.substr(0, gap);
        rest = gap == std::string_view::npos ? std::string_view() : rest.substr(gap);
    }
    const std::string_view perms = fields[0];
    if (perms.size() != 4) return std::nullopt;
    const std::string_view path = trim(rest);
    Mapping m;
    m.range = {*begin, *end};
    m.path = std::string(path);
    // The device "fe:00" (hexadecimal major and minor) and the inode in decimal.
    const std::string_view device = fields[2];
    const std::size_t colon = device.find(':');
    const auto inode = parse_decimal_int(fields[3]);
    if (colon == std::string_view::npos || !inode || *inode < 0) return std::nullopt;
    const auto major = hex_of(device.substr(0, colon));
    const auto minor = hex_of(device.substr(colon + 1));
    if (!major || !minor) return std::nullopt;
    m.file = {static_cast<unsigned>(*major), static_cast<unsigned>(*minor),
              static_cast<unsigned long long>(*inode)};
    m.private_read_only = perms[1] != 'w' && perms[3] == 'p';
    // Shared memory (memfd, SysV) and device memory are no file's cached pages; a file deleted
    // since it was mapped is kept out too.
    m.of_a_file = path.starts_with("/") && !path.starts_with("/memfd:") && !path.starts_with("/SYSV") &&
                  !path.starts_with("/dev/") && !path.ends_with(" (deleted)") && *inode != 0;
    return m;
}

// "Private_Dirty:      12 kB" -> 12.
std::optional<long long> kilobytes(std::string_view value) {
    value = trim(value);
    if (!value.ends_with(" kB")) return std::nullopt;
    const auto n = parse_decimal_int(value.substr(0, value.size() - 3));
    if (!n || *n < 0) return std::nullopt;
    return n;
}

bool has_flag(std::string_view flags, std::string_view flag) {
    while (!flags.empty()) {
        flags = trim(flags);
        const std::size_t gap = flags.find(' ');
        if (flags.substr(0, gap) == flag) return true;
        if (gap == std::string_view::npos) break;
        flags.remove_prefix(gap);
    }
    return false;
}

}  // namespace

std::vector<AddressRange> clean_file_ranges(std::string_view smaps) {
    return clean_file_ranges(smaps, [](const MappedFile&, std::string_view) { return true; });
}

std::vector<AddressRange> clean_file_ranges(
    std::string_view smaps, const std::function<bool(const MappedFile& file, std::string_view path)>& stays) {
    std::vector<AddressRange> ranges;
    std::optional<Mapping> current;
    const auto close = [&] {
        if (current && current->droppable() && stays(current->file, current->path))
            ranges.push_back(current->range);
        current.reset();
    };
    while (!smaps.empty()) {
        const std::size_t newline = smaps.find('\n');
        const std::string_view line = smaps.substr(0, newline);
        smaps = newline == std::string_view::npos ? std::string_view() : smaps.substr(newline + 1);
        const std::size_t colon = line.find(':');
        const std::string_view key =
            colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
        // Counter lines have a key of letters and underscores; a header starts with an address.
        const bool counter = !key.empty() && key.find_first_of(" -") == std::string_view::npos;
        if (!counter) {
            close();
            current = header_of(line);
            continue;
        }
        if (!current) continue;
        const std::string_view value = line.substr(colon + 1);
        if (key == "Rss")
            current->rss = kilobytes(value);
        else if (key == "Private_Dirty")
            current->private_dirty = kilobytes(value);
        else if (key == "Shared_Dirty")
            current->shared_dirty = kilobytes(value);
        else if (key == "Anonymous")
            current->anonymous = kilobytes(value);
        else if (key == "Swap")
            current->swap = kilobytes(value);
        else if (key == "Locked")
            current->locked = kilobytes(value);
        else if (key == "VmFlags")
            for (const std::string_view flag : {"lo", "io", "pf", "dd", "ht", "um", "uw"})
                current->pinned = current->pinned || has_flag(value, flag);
    }
    close();
    return ranges;
}

namespace {

// Written once before any other thread starts, read on the UI thread after.
std::set<MappedFile>& permanent_files() {
    static std::set<MappedFile> files;
    return files;
}

bool is_font_file(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext(path.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == "ttf" || ext == "ttc" || ext == "otf" || ext == "otc" || ext == "pfb";
}

#ifdef __linux__
void note_file(const char* path) {
    struct stat info {};
    if (path == nullptr || path[0] == '\0' || ::stat(path, &info) != 0) return;
    permanent_files().insert(
        {::major(info.st_dev), ::minor(info.st_dev), static_cast<unsigned long long>(info.st_ino)});
}
#endif

}  // namespace

void note_permanent_files() {
#ifdef __linux__
    note_file("/proc/self/exe");
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            note_file(info->dlpi_name);
            return 0;
        },
        nullptr);
#endif
}

bool stays_mapped(const MappedFile& file, std::string_view path) {
    return is_font_file(path) || permanent_files().contains(file);
}

void release_window_image(QWidget* window) {
    if (window == nullptr || !window->isWindow() || window->isVisible()) return;
    QBackingStore* store = window->backingStore();
    if (store == nullptr || store->size().width() * store->size().height() <= 1) return;
    // The smallest image there is: a paint of the shown window finds it too small, makes it the
    // window's size again and repaints every widget into it.
    store->resize(QSize(1, 1));
}

namespace {

#ifdef __linux__
// The pages of `smaps`' clean file mappings out of the page table; what cannot be dropped is
// left as it is.
void drop_clean_file_pages(std::string_view smaps) {
    // A range read as clean a moment ago is clean still: nothing writes to a read-only mapping.
    // It could hold other contents by now only if it was unmapped meanwhile, and only files
    // that stay mapped are taken: the libraries loaded before any other thread ran, which are
    // never unloaded, and font files, which only this (the UI) thread maps and unmaps. A library
    // another thread loads or unloads meanwhile is none of them.
    for (const AddressRange& range : clean_file_ranges(smaps, stays_mapped)) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the addresses come from the kernel's list
        ::madvise(reinterpret_cast<void*>(range.begin), range.end - range.begin, MADV_DONTNEED);
    }
}
#endif

}  // namespace

void release_idle_memory() {
#ifdef _WIN32
    // The system's own way to the same end: the pages leave the working set for the standby list,
    // nothing is lost, and they come back without a disk read while the machine has memory.
    ::SetProcessWorkingSetSize(::GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
#endif
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
#ifdef __linux__
    std::ifstream file("/proc/self/smaps", std::ios::binary);
    if (!file) return;
    const std::string smaps((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    drop_clean_file_pages(smaps);
#endif
}

}  // namespace vorantis
