// A private file that each fuzz input is written to, for readers that take a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ridgewise::fuzz {

class ScratchFile {
  public:
    ScratchFile();
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Replaces the file's contents; returns its path.
    const std::string& write(const std::uint8_t* data, std::size_t size);
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Stops the run so that libFuzzer records the input: a broken invariant is a finding.
[[noreturn]] void fail(const char* what);

}  // namespace ridgewise::fuzz
