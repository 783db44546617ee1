// The checks both minutiae-record fuzz targets make of their reader:
// arbitrary bytes, as they come and with the record length made true (so that
// mutations reach the fields behind it), are either refused with a reason
// that leaves the output untouched, or give a record that can be written back
// and reads again as the same record. The file reader agrees with the bytes
// reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "interchange/record_codec.h"
#include "interchange/record_file.h"
#include "scratch_file.h"

namespace ridgewise::fuzz {

using RecordReader = std::string (*)(std::span<const std::uint8_t>, std::string_view, MinutiaeRecord&);

inline MinutiaeRecord sentinel_record()
{
    MinutiaeRecord record;
    record.width = -7;
    return record;
}

inline void check_record(std::span<const std::uint8_t> bytes, RecordReader read)
{
    MinutiaeRecord out = sentinel_record();
    if (!read(bytes, "fuzz input", out).empty()) {
        if (!(out == sentinel_record())) fail("refused record wrote its output");
        return;
    }
    if (!minutiae_record_problem(out).empty()) fail("accepted a record that cannot be written");
    const std::vector<std::uint8_t> again = encode_minutiae_record(out);
    MinutiaeRecord back = sentinel_record();
    if (!read(again, "fuzz input", back).empty()) fail("written record is refused");
    if (!(back == out)) fail("written record reads back differently");
    if (again.size() != bytes.size()) fail("written record has another length");
}

// The stated length set to the input's size, in the layout `ansi` says.
inline std::vector<std::uint8_t> with_true_length(std::span<const std::uint8_t> bytes, bool ansi)
{
    std::vector<std::uint8_t> fixed(bytes.begin(), bytes.end());
    const auto size = static_cast<std::uint32_t>(fixed.size());
    const auto put = [&fixed](std::size_t at, std::uint32_t v, int count) {
        for (int k = 0; k < count && at + static_cast<std::size_t>(k) < fixed.size(); ++k)
            fixed[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * (count - 1 - k)));
    };
    if (ansi && size <= 0xFFFF) {
        put(8, size, 2);
    } else if (ansi) {
        put(8, 0, 2);
        put(10, size, 4);
    } else {
        put(8, size, 4);
    }
    return fixed;
}

inline void fuzz_record_reader(const std::uint8_t* data, std::size_t size, RecordReader read, bool ansi)
{
    static ScratchFile file;
    const std::span<const std::uint8_t> bytes(data, size);
    check_record(bytes, read);
    check_record(with_true_length(bytes, ansi), read);
    check_record(bytes, decode_minutiae_record);

    MinutiaeRecord from_path = sentinel_record();
    MinutiaeRecord from_bytes = sentinel_record();
    const bool read_ok = read_minutiae_record_file(file.write(data, size), from_path).empty();
    const bool decoded_ok = decode_minutiae_record(bytes, "fuzz input", from_bytes).empty();
    if (read_ok != decoded_ok || !(from_path == from_bytes)) fail("path and bytes readers disagree");
}

}  // namespace ridgewise::fuzz
