#pragma once
// Making what the program wrote survive a power cut or a crash of the
// machine: a file's bytes and a folder's entries reach the disk (or the file
// server's disk) only when asked. A case row must never be committed before
// the files and folders it points to are on disk, or a crash could leave a
// registered case whose attachments are empty or gone.
#include <functional>
#include <string>

namespace talvern::durable {

// Starts writing the file's bytes out without waiting, so that a later
// sync_file() finds most of the work done. Never fails (it is a hint).
void start_writeback(const std::string& path) noexcept;

// The file's bytes (and what is needed to read them back) are on disk when
// this returns. Throws std::filesystem::filesystem_error.
void sync_file(const std::string& path);

// The folder's entries (files created, renamed into it, folders made in it)
// are on disk when this returns. Where the platform keeps folder entries in
// its own journal and offers no such call (Windows), nothing to do. Throws
// std::filesystem::filesystem_error.
void sync_dir(const std::string& path);

namespace testing {
// Told every sync_file / sync_dir with its path ("file" or "dir") before it
// runs; empty removes the observer.
using Observer = std::function<void(const char* kind, const std::string& path)>;
void set_observer(Observer observer);
}  // namespace testing

}  // namespace talvern::durable
