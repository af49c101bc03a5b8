/*
 * Makes file contents and folder entries reach the disk. On POSIX it opens the path read-only and
 * calls fdatasync for a file or fsync for a folder, retrying any call a signal interrupts; on
 * Windows it opens the file for writing and flushes its buffers, and a folder sync does nothing.
 * Each sync first reports its kind and path to an optional test observer, and a failure throws
 * std::filesystem::filesystem_error with the errno (EIO on Windows). start_writeback only starts
 * Linux's background writeback and ignores every failure.
 */
#include "core/foundation/durable.h"

#include "core/foundation/paths.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace talvern::durable {

namespace {

// A function-local static, so the observer exists before its first use whatever the order of
// static initialisation.
testing::Observer& observer() {
    static testing::Observer o;
    return o;
}

void tell(const char* kind, const std::string& path) {
    if (observer()) observer()(kind, path);
}

[[noreturn]] void fail(const char* what, const std::string& path, int err) {
    throw fs::filesystem_error(what, paths::from_utf8(path), std::error_code(err, std::generic_category()));
}

#ifndef _WIN32
// Opens read-only (a folder as well as a file), retrying an interrupted call.
int open_for_sync(const std::string& path, int extra_flags) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

void sync_fd(const char* what, const std::string& path, int extra_flags, bool data_only) {
    const int fd = open_for_sync(path, extra_flags);
    if (fd < 0) fail(what, path, errno);
    int rc;
    do rc = data_only ? ::fdatasync(fd) : ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    // errno is saved before close, which may overwrite it.
    const int err = errno;
    ::close(fd);
    // A file system that cannot sync a folder (some network mounts) says
    // so; its entries are as safe as it makes them, and nothing more can be done.
    if (rc != 0 && !((extra_flags & O_DIRECTORY) && (err == EINVAL || err == ENOTSUP))) fail(what, path, err);
}
#endif

}  // namespace

void start_writeback(const std::string& path) noexcept {
#if defined(__linux__)
    // A failed open is ignored, as this is only a hint; offset 0 with length 0 covers the whole
    // file.
    const int fd = open_for_sync(path, 0);
    if (fd < 0) return;
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
#else
    (void)path;
#endif
}

void sync_file(const std::string& path) {
    tell("file", path);
#ifdef _WIN32
    const fs::path p = paths::from_utf8(path);
    // FlushFileBuffers needs a handle with write access; the share flags let other holders keep
    // the file open meanwhile.
    HANDLE h = ::CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("ファイルをディスクに書き出せません", path, EIO);
    const BOOL ok = ::FlushFileBuffers(h);
    ::CloseHandle(h);
    if (!ok) fail("ファイルをディスクに書き出せません", path, EIO);
#else
    sync_fd("ファイルをディスクに書き出せません", path, 0, true);
#endif
}

void sync_dir(const std::string& path) {
    tell("dir", path);
#ifndef _WIN32
    // O_DIRECTORY makes the open fail on anything but a folder and enables the EINVAL/ENOTSUP
    // tolerance in sync_fd.
    sync_fd("フォルダをディスクに書き出せません", path, O_DIRECTORY, false);
#endif
}

namespace testing {
void set_observer(Observer o) { observer() = std::move(o); }
}  // namespace testing

}  // namespace talvern::durable
