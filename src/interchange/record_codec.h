// Bytes of a finger minutiae record, both ways. Reading refuses any record
// that is truncated, states lengths its bytes do not have, holds values
// outside their ranges or extended data that does not parse, with a sentence
// that names the source and the reason; the output is then left untouched.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/minutiae_record.h"

namespace ridgewise {

// The largest record read: 255 views of 255 minutiae with the largest
// extended data each stay below it.
constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 25;

// The angle code of a direction in the format's unit (rounded to the nearest,
// modulo the full turn) and the direction of a code.
int record_angle_code(float direction, RecordFormat format);
float record_angle(int code, RecordFormat format);

// Empty when `record` can be written in its format: every field in range,
// every minutia (once rounded to whole pixels) inside the image, ridge-count
// areas that name existing minutiae; otherwise what is wrong.
std::string minutiae_record_problem(const MinutiaeRecord& record);

// The record's bytes in record.format. Positions round to whole pixels and
// directions to the format's angle unit. `record` must have no problem
// (std::invalid_argument otherwise).
std::vector<std::uint8_t> encode_minutiae_record(const MinutiaeRecord& record);

// Whether `bytes` begin with "FMR\0".
bool has_minutiae_record_magic(std::span<const std::uint8_t> bytes);

// Reads bytes in one format. Empty on success, with `out` filled; otherwise
// why the bytes are refused, as a sentence naming `source`.
std::string decode_iso_record(std::span<const std::uint8_t> bytes, std::string_view source,
                              MinutiaeRecord& out);
std::string decode_ansi_record(std::span<const std::uint8_t> bytes, std::string_view source,
                               MinutiaeRecord& out);

// Tells the two formats apart by their record-length fields, then reads.
// ANSI's 2-byte length is at least its 26-byte header, where ISO's 4-byte
// length begins with two zero bytes unless the record passes 65535 bytes, and
// ANSI has the 6-byte form only past 65535 bytes.
std::string decode_minutiae_record(std::span<const std::uint8_t> bytes, std::string_view source,
                                   MinutiaeRecord& out);

}  // namespace ridgewise
