/*
 * Wraps a POSIX descriptor with a look-ahead buffer, so that leading bytes can be inspected
 * without losing them, even on a pipe. peek fills ahead_ from the descriptor. read, and append and
 * skip through it, drain ahead_ from ahead_used_ before reading the descriptor. read_file loops
 * over partial reads and EINTR, so a short count means end of file and -1 means an error. open
 * must succeed before any read.
 */
#include "image/input_file.h"

#include "text/file_messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>

namespace ridgewise {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Maps errno from open or fstat to a message pattern; unlisted codes get the generic file error.
std::string_view open_error_pattern(int error)
{
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return messages::kFileNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
            return messages::kFileAccessDenied;
        case ENAMETOOLONG:
        case EINVAL:
        case ELOOP:
            return messages::kFileInvalidPath;
        case EBUSY:
        case ETXTBSY:
        case EAGAIN:
            return messages::kFileSharingViolation;
        default:
            return messages::kFileUnknownError;
    }
}

}  // namespace

InputFile::~InputFile()
{
    if (fd_ >= 0) ::close(fd_);
}

std::string InputFile::open(const std::string& path)
{
    // Reopening closes any previous descriptor and discards bytes peeked from it.
    if (fd_ >= 0) ::close(fd_);
    ahead_.clear();
    ahead_used_ = 0;
    // Non-blocking only for the open itself, so that a FIFO cannot hang it.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // errno is saved at once, so that the calls below cannot change it before it is reported.
    int error = errno;
    if (fd_ >= 0) {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            error = errno;
        } else if (S_ISDIR(info.st_mode)) {
            // Opening a directory read-only can succeed on POSIX, so it is refused here as access
            // denied.
            error = EISDIR;
        } else {
            const int flags = ::fcntl(fd_, F_GETFL);
            // Clearing O_NONBLOCK makes later reads on a FIFO wait for data instead of failing
            // with EAGAIN.
            if (flags != -1 && ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != -1) return {};
            error = errno;
        }
        ::close(fd_);
        fd_ = -1;
    }
    return messages::format_message(open_error_pattern(error), path);
}

std::span<const std::uint8_t> InputFile::peek(std::size_t count, bool& failed)
{
    failed = false;
    // Bytes already consumed are dropped first, so count is measured from the current read
    // position.
    ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(ahead_used_));
    ahead_used_ = 0;
    if (ahead_.size() < count) {
        const std::size_t old_size = ahead_.size();
        // Only the shortfall is read. The buffer is shrunk back to what arrived, or to its old
        // size on error.
        ahead_.resize(count);
        const std::ptrdiff_t n = read_file(std::span(ahead_).subspan(old_size));
        if (n < 0) {
            ahead_.resize(old_size);
            failed = true;
            return {};
        }
        ahead_.resize(old_size + static_cast<std::size_t>(n));
    }
    return std::span(ahead_).first(std::min(count, ahead_.size()));
}

std::ptrdiff_t InputFile::read(std::span<std::uint8_t> buffer)
{
    // Look-ahead bytes are served first; the descriptor is read only for what they cannot supply.
    const std::size_t from_ahead = std::min(buffer.size(), ahead_.size() - ahead_used_);
    std::copy_n(ahead_.begin() + static_cast<std::ptrdiff_t>(ahead_used_), from_ahead, buffer.begin());
    ahead_used_ += from_ahead;
    if (from_ahead == buffer.size()) return static_cast<std::ptrdiff_t>(from_ahead);
    const std::ptrdiff_t n = read_file(buffer.subspan(from_ahead));
    return n < 0 ? -1 : static_cast<std::ptrdiff_t>(from_ahead) + n;
}

std::ptrdiff_t InputFile::read_file(std::span<std::uint8_t> buffer)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd_, buffer.data() + done, buffer.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // A zero-byte read is end of file, which ends the loop with a short count.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::ptrdiff_t>(done);
}

std::int64_t InputFile::append(std::vector<std::uint8_t>& into, std::uint64_t count)
{
    std::uint64_t done = 0;
    while (done < count) {
        // Reading in 64 KiB steps grows the vector only as data arrives: asking for 256 MiB + 1
        // from a 1 KiB file allocates a single chunk.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, kChunk));
        const std::size_t old_size = into.size();
        into.resize(old_size + want);
        const std::ptrdiff_t n = read(std::span(into).subspan(old_size));
        if (n < 0) return -1;
        into.resize(old_size + static_cast<std::size_t>(n));
        done += static_cast<std::uint64_t>(n);
        // read returns a short count only at end of file, so no further read is attempted.
        if (static_cast<std::size_t>(n) < want) break;
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t InputFile::skip(std::uint64_t count)
{
    // The 64 KiB discard buffer lives on the stack and is never read back.
    std::array<std::uint8_t, kChunk> sink;
    std::uint64_t done = 0;
    while (done < count) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, kChunk));
        const std::ptrdiff_t n = read(std::span(sink).first(want));
        if (n < 0) return -1;
        done += static_cast<std::uint64_t>(n);
        if (static_cast<std::size_t>(n) < want) break;
    }
    return static_cast<std::int64_t>(done);
}

std::string read_error_message()
{
    // The generic file error, naming the file by the unnamed-file placeholder.
    return messages::format_message(messages::kFileUnknownError, messages::kUnnamedFile);
}

}  // namespace ridgewise
