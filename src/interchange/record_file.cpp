#include "interchange/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "image/input_file.h"
#include "interchange/record_codec.h"

namespace ridgewise {

bool is_minutiae_record_file(const std::string& path)
{
    InputFile file;
    if (!file.open(path).empty()) return false;
    std::vector<std::uint8_t> head;
    return file.append(head, 4) >= 0 && has_minutiae_record_magic(head);
}

std::string read_minutiae_record_file(const std::string& path, MinutiaeRecord& out)
{
    InputFile file;
    if (std::string error = file.open(path); !error.empty()) return error;
    return read_minutiae_record_file(file, path, out);
}

std::string read_minutiae_record_file(InputFile& file, const std::string& path, MinutiaeRecord& out)
{
    // One byte beyond the largest record tells an overlong file from a whole one.
    std::vector<std::uint8_t> bytes;
    if (file.append(bytes, kMaxRecordBytes + 1) < 0) return read_error_message();
    if (bytes.size() > kMaxRecordBytes) {
        return path + " is larger than any finger minutiae record (" + std::to_string(kMaxRecordBytes) +
               " bytes).";
    }
    return decode_minutiae_record(bytes, path, out);
}

std::string write_minutiae_record_file(const std::string& path, const MinutiaeRecord& record)
{
    if (std::string problem = minutiae_record_problem(record); !problem.empty())
        return path + ": the minutiae record cannot be written: " + problem + ".";
    const std::vector<std::uint8_t> bytes = encode_minutiae_record(record);
    // A fresh name of our own beside the target: nothing else's file is ever
    // overwritten or unlinked, and a stale one from a crash blocks nothing.
    std::string temporary = path + ".XXXXXX";
    const auto failure = [&](int error) {
        ::unlink(temporary.c_str());
        return path + " could not be written: " + std::strerror(error) + ".";
    };
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return path + " could not be written: " + std::strerror(errno) + ".";
    if (::fchmod(fd, 0644) != 0) {
        const int error = errno;
        ::close(fd);
        return failure(error);
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return failure(error);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return failure(error);
    }
    if (::close(fd) != 0) return failure(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return failure(errno);
    return {};
}

}  // namespace ridgewise
