// The texts of reading a file, used by the image and template readers and
// shown by the window and the command line alike. Odd spacing and capitals
// are the program's own.
#pragma once

#include <string>
#include <string_view>

namespace ridgewise::messages {

// Bitmap loading; shown with the caption below and the error icon.
inline constexpr std::string_view kWarningCaption = "Warning";
inline constexpr std::string_view kCantReadFromTheFile1 = "Can't Read From The File 1";
inline constexpr std::string_view kNoEnoughMemoryForOperations = "No Enough Memory For Operations";
inline constexpr std::string_view kCantReadFromTheFile2 = "Can't Read From The File 2";

// File errors, shown with the application title and the stop icon; %1 is the path.
inline constexpr std::string_view kFileNotFound = "%1 was not found.";
inline constexpr std::string_view kFileAccessDenied = "Access to %1 was denied.";
inline constexpr std::string_view kFileInvalidPath = "%1 contains an invalid path.";
inline constexpr std::string_view kFileSharingViolation = "A sharing violation occurred while accessing %1.";
inline constexpr std::string_view kFileUnknownError = "An unknown error occurred while accessing %1.";
// Stands for the path in an error raised while reading.
inline constexpr std::string_view kUnnamedFile = "an unnamed file";

// Image files other than the 8-bit bitmap; %1 is the path, %2 what is wrong with it.
inline constexpr std::string_view kImageUnsupported = "%1 is not a supported image: %2.";
inline constexpr std::string_view kImageDamaged = "%1 could not be decoded: %2.";

// Replaces every %1 in `pattern` by `first` and every %2 by `second`.
inline std::string format_message(std::string_view pattern, std::string_view first,
                                  std::string_view second = {})
{
    std::string text;
    text.reserve(pattern.size() + first.size() + second.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == '1' || pattern[i + 1] == '2')) {
            text += pattern[i + 1] == '1' ? first : second;
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

}  // namespace ridgewise::messages
