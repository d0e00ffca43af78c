#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class QWidget;

namespace vorantis {

// [begin, end) of the process's address space.
struct AddressRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool operator==(const AddressRange&) const = default;
};

// A mapped file as smaps names it: the device's major and minor number and the inode.
struct MappedFile {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long long inode = 0;
    auto operator<=>(const MappedFile&) const = default;
};

// The mappings listed in `smaps` (the text of /proc/PID/smaps) whose resident pages are all
// unchanged copies of a file: private, not writable, backed by a file that still exists, with
// no page of their own (written, anonymous or swapped). Dropping such a page loses nothing:
// the next read takes it again from the file's cached pages. Anything else, or a mapping
// whose lines cannot be read, is left out, and so is one whose file `stays` refuses.
std::vector<AddressRange> clean_file_ranges(std::string_view smaps);
std::vector<AddressRange> clean_file_ranges(
    std::string_view smaps, const std::function<bool(const MappedFile& file, std::string_view path)>& stays);

// The files the release may drop pages of, besides font files, which only the UI thread maps
// and unmaps: a mapping read from smaps is still the same when its pages are dropped only if no
// other thread can unmap it meanwhile (the range could then hold another thread's memory).
// Called once, before any other thread starts: the program and the libraries loaded by then,
// which stay loaded until the process ends.
void note_permanent_files();
// True for a mapping the release may drop pages of (see note_permanent_files).
bool stays_mapped(const MappedFile& file, std::string_view path);

// Gives back the image a hidden top-level window keeps for its next paint. The toolkit makes
// it again, of the window's size, when the window is next shown, and paints the window whole
// into it. Nothing for a shown window.
void release_window_image(QWidget* window);

// Gives back what the process holds for nothing while it sits in the tray: heap the allocator
// keeps after frees, and the resident pages of the program's libraries and font files, which
// come back from the file cache as they are next used. On Windows the working set is emptied
// the same way (the pages wait on the standby list).
void release_idle_memory();

}  // namespace vorantis
