#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Files only this user may read: the settings, the token without a keychain, the cache.
//
// Linux: the folder is 0700, and a folder another user owns or may write to is refused
// (anyone who can write there could have put a file or a link of theirs in our place). Files
// are 0600 whatever the umask, and no file is opened through a symbolic link. A folder may
// itself be the user's own link to a folder of theirs: what counts is the folder it leads to.
//
// Windows: the profile's access lists already keep other users out. Folders are only
// created, files written through a temporary file that this call creates (a left-over one is
// removed first, never written through) and a rename.
//
// Every failure is a std::runtime_error whose text names the path, in Chinese.
namespace vorantis {

// Why `dir` cannot hold private files, or nullopt when it can. A missing folder is a reason.
std::optional<std::string> private_dir_problem(const std::filesystem::path& dir);
// Throws that reason.
void check_private_dir(const std::filesystem::path& dir);
// Creates `dir` with its missing parents (the folder itself 0700), then checks it; a folder
// that passes but others may read or enter is made 0700.
void ensure_private_dir(const std::filesystem::path& dir);

// Replaces `path` with `bytes`: written to "<path>.tmp", created exclusively with mode 0600
// and never through a link, synced, renamed over `path` (a link there is replaced, not
// followed) and the folder synced. A temporary file left by a crash is removed first; a
// folder in its place is an error. `before_rename` runs just before the rename (crash tests).
// The folder must exist; checking it is the caller's business.
void write_private_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   const std::function<void()>& before_rename = {});

// The bytes of the file at `path`, not read through a link; nullopt when nothing is there.
// Throws when something else is there (a link, a folder), it cannot be read, or it is larger
// than `max_bytes`.
std::optional<std::string> read_private_file(const std::filesystem::path& path, std::size_t max_bytes);

// Creates an empty file at `path` when nothing is there; a file of this user's is set to
// 0600. Throws for a link, anything but a regular file, or another user's file.
void ensure_private_file(const std::filesystem::path& path);
// As ensure_private_file, but nothing is created: a missing file is fine.
void tighten_private_file(const std::filesystem::path& path);

// Removes the file or link at `path` (a link is removed, not followed). True when something
// was removed, false when nothing was there; throws when it cannot be removed.
bool remove_private_file(const std::filesystem::path& path);

}  // namespace vorantis
