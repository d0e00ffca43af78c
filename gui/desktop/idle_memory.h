#pragma once

#include <cstdint>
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

// The mappings listed in `smaps` (the text of /proc/PID/smaps) whose resident pages are all
// unchanged copies of a file: private, not writable, backed by a file that still exists, with
// no page of their own (written, anonymous or swapped). Dropping such a page loses nothing:
// the next read takes it again from the file's cached pages. Anything else, or a mapping
// whose lines cannot be read, is left out.
std::vector<AddressRange> clean_file_ranges(std::string_view smaps);

// Gives back the image a hidden top-level window keeps for its next paint. The toolkit makes
// it again, of the window's size, when the window is next shown, and paints the window whole
// into it. Nothing for a shown window.
void release_window_image(QWidget* window);

// Gives back what the process holds for nothing while it sits in the tray: heap the allocator
// keeps after frees, and the resident pages of the program's libraries and font files, which
// come back from the file cache as they are next used. Linux only; nothing elsewhere.
void release_idle_memory();

}  // namespace vorantis
