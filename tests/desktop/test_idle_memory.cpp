// What the client gives back while it sits in the tray: which mappings count as clean copies of
// a file, read from smaps text, and, on Linux, that dropping them loses no byte of this process.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "desktop/idle_memory.h"

#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_dir.h"
#endif

namespace vorantis {
namespace {

// One smaps record; counters in kB, `extra` for lines to add or change.
std::string record(const std::string& header, long rss, long private_dirty = 0, long anonymous = 0,
                   long swap = 0, const std::string& flags = "rd mr mw me", long shared_dirty = 0) {
    return header + "\n" + "Size:               2048 kB\nKernelPageSize:        4 kB\nRss:            " +
           std::to_string(rss) + " kB\nPss:                 100 kB\nShared_Clean:          0 kB\n" +
           "Shared_Dirty:   " + std::to_string(shared_dirty) + " kB\nPrivate_Clean:       100 kB\n" +
           "Private_Dirty:  " + std::to_string(private_dirty) + " kB\nReferenced:          100 kB\n" +
           "Anonymous:      " + std::to_string(anonymous) + " kB\nLazyFree:              0 kB\n" +
           "Swap:           " + std::to_string(swap) + " kB\nSwapPss:               0 kB\n" +
           "Locked:                0 kB\nTHPeligible:    0\nVmFlags: " + flags + "\n";
}

const char* const LIB =
    "7f0000000000-7f0000200000 r-xp 00000000 fe:00 1163564    /usr/lib/libQt6Gui.so.6.4.2";
const AddressRange LIB_RANGE{0x7f0000000000, 0x7f0000200000};

TEST(IdleMemory, OnlyUnchangedPrivateReadOnlyFileMappingsAreDroppable) {
    struct Case {
        const char* what;
        std::string smaps;
        bool droppable;
    };
    const std::vector<Case> cases = {
        {"library code", record(LIB, 100), true},
        {"font file mapped read-only",
         record("7f0000000000-7f0000200000 r--p 00000000 fe:00 1057102   "
                "/usr/share/fonts/NotoSansCJK-Regular.ttc",
                100),
         true},
        {"path with spaces",
         record("7f0000000000-7f0000200000 r--p 00000000 fe:00 77   /opt/my fonts/a b.ttf", 4), true},
        // Relocated after loading, then made read-only: its pages are the process's own.
        {"read-only with written pages", record(LIB, 100, 8), false},
        {"read-only with anonymous pages", record(LIB, 100, 0, 8), false},
        {"read-only with swapped pages", record(LIB, 100, 0, 0, 4), false},
        {"shared dirty pages", record(LIB, 100, 0, 0, 0, "rd mr mw me", 4), false},
        {"nothing resident", record(LIB, 0), false},
        {"writable",
         record("7f0000000000-7f0000200000 rw-p 00000000 fe:00 1163564   /usr/lib/libc.so.6", 100), false},
        {"shared file mapping",
         record("7f0000000000-7f0000200000 r--s 00000000 fe:00 12   /tmp/cache.sqlite3-shm", 100), false},
        {"window image shared with the X server",
         record("7f0000000000-7f0000200000 r--p 00000000 00:01 1025   /memfd:xorg (deleted)", 100), false},
        {"file deleted since",
         record("7f0000000000-7f0000200000 r--p 00000000 fe:00 99   /usr/lib/old.so (deleted)", 100), false},
        {"System V shared memory",
         record("7f0000000000-7f0000200000 r--p 00000000 00:01 5   /SYSV00000000", 100), false},
        {"device", record("7f0000000000-7f0000200000 r--p 00000000 00:05 88   /dev/dri/card0", 100), false},
        {"heap", record("55d0c0000000-55d0c0200000 r--p 00000000 00:00 0   [heap]", 100), false},
        {"anonymous", record("7f0000000000-7f0000200000 r--p 00000000 00:00 0", 100), false},
        {"locked", record(LIB, 100, 0, 0, 0, "rd mr mw me lo"), false},
        {"device memory", record(LIB, 100, 0, 0, 0, "rd mr pf io"), false},
        {"no counters", std::string(LIB) + "\n", false},
        {"counters cut short", std::string(LIB) + "\nRss:              100 kB\nPrivate_Dirty:     0 kB\n",
         false},
        {"unreadable counter",
         record(LIB, 100).replace(record(LIB, 100).find("Private_Dirty:  0 kB"), 20, "Private_Dirty:  x kB"),
         false},
        {"end before begin", record("7f0000200000-7f0000000000 r-xp 00000000 fe:00 1   /usr/lib/a.so", 100),
         false},
        {"not a header", record("this is no mapping", 100), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<AddressRange> ranges = clean_file_ranges(c.smaps);
        if (c.droppable) {
            ASSERT_EQ(ranges.size(), 1u);
            EXPECT_EQ(ranges.front().end - ranges.front().begin, 0x200000u);
        } else {
            EXPECT_TRUE(ranges.empty());
        }
    }
}

// Each record's counters belong to it alone: a written mapping between two clean ones is left
// out, and neither its pages nor a missing line leak into its neighbours.
TEST(IdleMemory, CountersBelongToTheirOwnMapping) {
    const std::string smaps =
        record(LIB, 100) +
        record("7f0000200000-7f0000201000 r--p 001ff000 fe:00 1163564   /usr/lib/libQt6Gui.so.6.4.2", 4, 4) +
        std::string("7f0000201000-7f0000202000 r--p 00200000 fe:00 1163564   /usr/lib/libQt6Gui.so.6.4.2\n") +
        record("7f0000300000-7f0000380000 r--p 00000000 fe:00 1057101   /usr/share/fonts/a.ttc", 40);
    const std::vector<AddressRange> expected = {LIB_RANGE, {0x7f0000300000, 0x7f0000380000}};
    EXPECT_EQ(clean_file_ranges(smaps), expected);
    EXPECT_TRUE(clean_file_ranges("").empty());
}

// Only mappings of files that cannot be unmapped meanwhile are taken; each record names its file
// by device and inode as the kernel writes them.
TEST(IdleMemory, OnlyFilesThatStayMappedAreTaken) {
    const std::string smaps =
        record(LIB, 100) +
        record("7f0000300000-7f0000380000 r--p 00000000 103:02 77   /usr/lib/plugins/libloaded-later.so", 40);
    std::vector<std::pair<MappedFile, std::string>> seen;
    const auto ranges = clean_file_ranges(smaps, [&](const MappedFile& file, std::string_view path) {
        seen.emplace_back(file, std::string(path));
        return file.inode == 1163564;
    });
    EXPECT_EQ(ranges, std::vector<AddressRange>{LIB_RANGE});
    const std::vector<std::pair<MappedFile, std::string>> expected = {
        {{0xfe, 0x00, 1163564}, "/usr/lib/libQt6Gui.so.6.4.2"},
        {{0x103, 0x02, 77}, "/usr/lib/plugins/libloaded-later.so"}};
    EXPECT_EQ(seen, expected);
}

#ifdef __linux__

// Whether the page at `address` is in this process's page table (/proc/self/pagemap, bit 63).
bool page_present(const void* address) {
    const int fd = ::open("/proc/self/pagemap", O_RDONLY);
    if (fd < 0) return false;
    std::uint64_t entry = 0;
    const auto page = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(address) / ::getpagesize());
    const bool read = ::pread(fd, &entry, sizeof entry, page * static_cast<off_t>(sizeof entry)) ==
                      static_cast<ssize_t>(sizeof entry);
    ::close(fd);
    return read && (entry >> 63) != 0;
}

// The program and what it loaded before noting them stay; font files always; anything else not.
TEST(IdleMemory, ThePermanentFilesAreTheProgramItsFirstLibrariesAndFonts) {
    note_permanent_files();
    const auto key_of = [](const std::filesystem::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return MappedFile{::major(info.st_dev), ::minor(info.st_dev),
                          static_cast<unsigned long long>(info.st_ino)};
    };
    EXPECT_TRUE(stays_mapped(key_of("/proc/self/exe"), "/any/path/of/the/program"));
    const test::TempDir temp{"vorantis-idle-memory"};
    std::filesystem::create_directories(temp.path());
    const auto later = temp / "libloaded-later.so";
    std::ofstream(later) << "x";
    EXPECT_FALSE(stays_mapped(key_of(later), later.string()));
    EXPECT_TRUE(stays_mapped(key_of(later), "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.TTC"));
    EXPECT_FALSE(stays_mapped(key_of(later), "/usr/share/fonts/fonts.dir"));
}

// A clean mapping of a file that is neither permanent nor a font keeps its pages.
TEST(IdleMemory, AFileMappedLaterKeepsItsPages) {
    const test::TempDir temp{"vorantis-idle-memory"};
    std::filesystem::create_directories(temp.path());
    const std::size_t size = 4 * static_cast<std::size_t>(::getpagesize());
    const auto path = temp / "plugin.so";
    std::ofstream(path, std::ios::binary) << std::string(size, 'p');
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fsync(fd), 0);
    auto* mapped = static_cast<char*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    volatile char first = mapped[0];
    (void)first;
    ASSERT_TRUE(page_present(mapped));
    release_idle_memory();
    EXPECT_TRUE(page_present(mapped)) << "a mapping another thread could unmap was taken";
    ::munmap(mapped, size);
}

// The process's own mappings, as the client gives them back: a font-like file mapped read-only
// loses its pages from the page table and reads the same afterwards; a private copy of a file
// that was written and then made read-only (as the loader does with relocated tables) keeps
// every written byte; so does the heap.
TEST(IdleMemory, GivingBackLosesNoByteOfTheProcess) {
    const test::TempDir temp{"vorantis-idle-memory"};
    std::filesystem::create_directories(temp.path());
    const std::size_t size = 16 * static_cast<std::size_t>(::getpagesize());
    std::string contents(size, '\0');
    for (std::size_t i = 0; i < size; ++i) contents[i] = static_cast<char>('a' + i % 26);
    const auto path = temp / "face.ttf";
    std::ofstream(path, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(size));
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fsync(fd), 0);  // a page not yet written out counts as dirty, as a library's never is

    auto* clean = static_cast<char*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    ASSERT_NE(clean, MAP_FAILED);
    auto* written = static_cast<char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
    ASSERT_NE(written, MAP_FAILED);
    ::close(fd);
    volatile char sum = 0;
    for (std::size_t i = 0; i < size; i += 64) sum = static_cast<char>(sum + clean[i]);
    std::memset(written, 'Z', size);
    ASSERT_EQ(::mprotect(written, size, PROT_READ), 0);
    std::vector<char> heap(1 << 20, 'H');
    ASSERT_TRUE(page_present(clean));

    release_idle_memory();

    EXPECT_FALSE(page_present(clean)) << "the clean file pages were kept";
    EXPECT_FALSE(page_present(clean + size - 1));
    EXPECT_EQ(std::string(clean, size), contents);
    EXPECT_EQ(std::string(written, size), std::string(size, 'Z')) << "written pages were dropped";
    EXPECT_EQ(std::string(heap.data(), heap.size()), std::string(heap.size(), 'H'));
    ::munmap(clean, size);
    ::munmap(written, size);
}

#endif

}  // namespace
}  // namespace vorantis
