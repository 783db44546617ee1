#include <gtest/gtest.h>

#include <string_view>

#include "text/utf8.h"

namespace ridgewise {
namespace {

using namespace std::string_view_literals;

struct Utf8Case {
    std::string_view text;
    bool valid;
};

TEST(Utf8, TellsWellFormedTextFromBytes)
{
    const Utf8Case cases[] = {
        {""sv, true},
        {"plain ascii"sv, true},
        {"caf\xC3\xA9"sv, true},        // U+00E9
        {"\xE2\x82\xAC"sv, true},       // U+20AC
        {"\xF0\x9F\x96\x90"sv, true},   // U+1F590
        {"\xF4\x8F\xBF\xBF"sv, true},   // U+10FFFF, the last
        {"with\0nul"sv, true},          // U+0000 is a character
        {"x\xFF"sv, false},             // never a UTF-8 byte
        {"\x80"sv, false},              // a continuation byte alone
        {"\xC3"sv, false},              // cut short
        {"\xE2\x82"sv, false},          // cut short
        {"\xC0\xAF"sv, false},          // overlong '/'
        {"\xE0\x80\xAF"sv, false},      // overlong '/'
        {"\xF0\x80\x80\xAF"sv, false},  // overlong '/'
        {"\xED\xA0\x80"sv, false},      // a surrogate, U+D800
        {"\xF4\x90\x80\x80"sv, false},  // U+110000, past the last
        {"\xF5\x80\x80\x80"sv, false},  // no such lead byte
        {"\xC3\xA9\xC3("sv, false},     // good, then a bad continuation
    };
    for (const Utf8Case& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << ::testing::PrintToString(std::string(c.text));
    }
}

}  // namespace
}  // namespace ridgewise
