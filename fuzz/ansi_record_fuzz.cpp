// Arbitrary bytes as an ANSI INCITS 378 finger minutiae record.
#include "record_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ridgewise::fuzz::fuzz_record_reader(data, size, ridgewise::decode_ansi_record, true);
    return 0;
}
