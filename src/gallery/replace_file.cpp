/*
 * Replaces a file through a sibling temporary: a fresh name is created with O_EXCL, the content
 * written in full, optionally fsynced, closed, then renamed over the target. Any failure unlinks
 * the temporary and returns a sentence built from the errno of the step that failed; an exception
 * from the producer closes and unlinks too before it propagates.
 */
#include "gallery/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace ridgewise {
namespace {

constexpr int kNameTries = 64;

std::string failure(const std::string& path, int error)
{
    return path + " could not be written: " + std::strerror(error) + ".";
}

// Creates a file of a new name beside `path`; -1 with errno set when that fails.
int create_temporary(const std::string& path, std::string& name)
{
    std::random_device entropy;
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        char suffix[32];
        // Two random 32-bit values in hex make the name; a name already taken (EEXIST) is retried
        // with a new one, any other open error is returned at once.
        std::snprintf(suffix, sizeof suffix, ".%08x%08x.part", entropy(), entropy());
        name = path + suffix;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    // After kNameTries taken names, errno is still EEXIST from the last open.
    return -1;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A write interrupted by a signal is retried; a write of zero bytes would loop forever, so
        // it fails with EIO.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string replace_file(const std::string& path, std::span<const std::uint8_t> bytes)
{
    return replace_file_by_pieces(path, [&](const PieceWriter& write) { return write(bytes); });
}

std::string replace_file_by_pieces(const std::string& path,
                                   const std::function<bool(const PieceWriter&)>& produce, bool durable)
{
    std::string temporary;
    const int fd = create_temporary(path, temporary);
    if (fd < 0) return failure(path, errno);
    int write_error = 0;  // kept: what runs after a failed write may change errno
    bool produced = false;
    try {
        produced = produce([&](std::span<const std::uint8_t> piece) {
            if (write_error == 0 && !write_all(fd, piece)) write_error = errno;
            return write_error == 0;
        });
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    // When every write succeeded but produce answered false, EIO stands as the error.
    errno = write_error != 0 ? write_error : EIO;
    const bool written = write_error == 0 && produced && (!durable || ::fsync(fd) == 0);
    int error = errno;
    // A close error counts only when every earlier step succeeded; otherwise the earlier error is
    // kept.
    if (::close(fd) != 0 && written) {
        error = errno;
    } else if (written && ::rename(temporary.c_str(), path.c_str()) == 0) {
        return {};
    } else if (written) {
        error = errno;
    }
    ::unlink(temporary.c_str());
    return failure(path, error);
}

}  // namespace ridgewise
