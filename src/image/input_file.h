// Read-only file with counted, sequential reads. Failures come back as the
// user-visible file-error texts, never as exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ridgewise {

class InputFile {
  public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Empty on success, otherwise the file-error text naming `path`.
    std::string open(const std::string& path);

    // The first `count` bytes still to be read (fewer at end of file), left
    // for the next reads: the file is read once, even through a pipe, though
    // its kind is told by its leading bytes. Empty with `failed` set on a
    // system read error.
    std::span<const std::uint8_t> peek(std::size_t count, bool& failed);

    // Fills as much of `buffer` as the file holds; fewer bytes only at end of
    // file. -1 on a system read error.
    std::ptrdiff_t read(std::span<std::uint8_t> buffer);

    // Appends up to `count` bytes to `into`, growing it only as data arrives, so
    // that a size promised by a header costs no memory the file does not back.
    // Returns the number appended, or -1 on a system read error.
    std::int64_t append(std::vector<std::uint8_t>& into, std::uint64_t count);

    // Reads and drops up to `count` bytes; returns how many there were, or -1.
    std::int64_t skip(std::uint64_t count);

  private:
    std::ptrdiff_t read_file(std::span<std::uint8_t> buffer);

    int fd_ = -1;
    std::vector<std::uint8_t> ahead_;  // bytes peeked and not yet read
    std::size_t ahead_used_ = 0;
};

// The text for a system error raised while reading, when the path is no longer known.
std::string read_error_message();

}  // namespace ridgewise
