/*
 * Creates one uniquely named temporary file per object, rewrites it with each input through
 * write() and deletes it on destruction. Any failed system call goes to fail(), which prints the
 * reason and aborts so that libFuzzer keeps the input.
 */
#include "scratch_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace ridgewise::fuzz {

ScratchFile::ScratchFile()
{
    // Memory-backed when the system has it: one write per input adds little to a run.
    const std::filesystem::path dir =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (dir / "ridgewise-fuzz-XXXXXX").string();
    // mkstemp rewrites the six X characters in place, so pattern holds the real path afterwards.
    // The descriptor is closed at once because write() reopens the file for every input.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) fail("cannot create a scratch file");
    ::close(fd);
    path_ = pattern;
}

ScratchFile::~ScratchFile()
{
    ::unlink(path_.c_str());
}

const std::string& ScratchFile::write(const std::uint8_t* data, std::size_t size)
{
    // O_TRUNC drops the previous input, so a shorter input leaves no stale tail behind.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) fail("cannot open the scratch file");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) fail("cannot write the scratch file");
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return path_;
}

void fail(const char* what)
{
    std::fprintf(stderr, "ridgewise fuzz invariant broken: %s\n", what);
    std::abort();
}

}  // namespace ridgewise::fuzz
