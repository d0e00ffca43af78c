#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vorantis::test {

inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Permission bits, the umask and file owners are POSIX: Windows keeps files private with the
// profile's access lists.
#ifndef _WIN32

// Sets the process umask for a scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

// The permission bits of what is at `path` (a link's own, not its target's).
inline unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Another user's id for ownership tests; only root can hand a file to another user.
constexpr uid_t OTHER_UID = 65534;
inline bool can_chown() { return ::geteuid() == 0; }
#endif

}  // namespace vorantis::test
