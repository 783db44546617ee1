// Arbitrary bytes as an ISO/IEC 19794-2 finger minutiae record.
#include "record_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ridgewise::fuzz::fuzz_record_reader(data, size, ridgewise::decode_iso_record, false);
    return 0;
}
