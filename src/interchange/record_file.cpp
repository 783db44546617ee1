/*
 * Moves finger minutiae records between files and the codec. Reading loads at most one byte more
 * than the largest record and passes the bytes to the decoder that picks the format. Writing
 * checks the record before encoding, so the encoder's exception is not reached and the file stays
 * untouched when the record is bad.
 */
#include "interchange/record_file.h"

#include "gallery/replace_file.h"
#include "image/input_file.h"
#include "interchange/record_codec.h"

namespace ridgewise {

bool is_minutiae_record_file(const std::string& path)
{
    InputFile file;
    if (!file.open(path).empty()) return false;
    std::vector<std::uint8_t> head;
    // Asks for 4 bytes; a shorter file fails the magic test.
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
    // E.g. a file of exactly kMaxRecordBytes is read whole and decoded, while a file one byte
    // longer is refused without the rest being read.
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
    return replace_file(path, encode_minutiae_record(record));
}

}  // namespace ridgewise
