// Every text the user sees, in one place, so that the window and the command
// line say the same words. Odd spacing and capitals are the program's own.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The texts of reading files, shared with the image readers below.
#include "text/file_messages.h"

namespace ridgewise::messages {

inline constexpr std::string_view kApplicationTitle = "Ridgewise";

// The framework's reports of a command ended by an exception.
inline constexpr std::string_view kCommandFailed = "Command failed.";
inline constexpr std::string_view kOutOfMemory = "Out of memory.";

// The open-file dialog's filter: pairs of a name and a pattern.
inline constexpr std::string_view kBitmapFileFilter = "BitMap Image(*.bmp)|*.bmp|All Files(*.*)|*.*||";

// Enroll and Verify, with the application title as caption and no icon; %s is a path.
inline constexpr std::string_view kEnrollmentComplete = "%s\nEnrollment Complete";
inline constexpr std::string_view kEnrollmentNotComplete = "%s\nEnrollment 'NOT' Complete";
inline constexpr std::string_view kNothingEnrolled = "Enrollment Not Complete";
inline constexpr std::string_view kVerificationFailed = "Verification Failed";

// The verification result, with the information icon; the enrolled path, then
// the tested one. The two texts differ in their spacing around the first "(":
// each is shown exactly as written.
inline constexpr std::string_view kMatchingResultCaption = "Matching Result";
inline constexpr std::string_view kVerified =
    "Enrolled FingerPrint::( %s)\n***\nTested FingerPrint:: (%s)\n***\nResult: ***( VERIFIED )***\n\n\n"
    "Thanks very much for interest to evaluate Ridgewise";
inline constexpr std::string_view kNotVerified =
    "Enrolled FingerPrint:: (%s)\n***\nTested FingerPrint:: (%s)\n***\nResult: ***( NOT VERIFIED )***\n\n\n"
    "Thanks very much for interest to evaluate Ridgewise";

// Why minutiae detection failed, shown like the bitmap warnings before the
// Enroll or Verify follow-up; %s is the detector's status.
inline constexpr std::string_view kImageTooSmall = "The image is too small to find minutiae in.";
inline constexpr std::string_view kDetectionNoMemory = "Not enough memory to find minutiae.";
inline constexpr std::string_view kDetectionFailed = "Minutiae detection failed (code %s).";

// Replaces each "%s" of `pattern` in turn by the next argument, inserted
// verbatim: a path holding '%' cannot disturb the text.
inline std::string fill_in(std::string_view pattern, std::initializer_list<std::string_view> args)
{
    std::string text;
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && next != args.end()) {
            text += *next++;
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

}  // namespace ridgewise::messages
