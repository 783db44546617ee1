// Window texts and command identifiers of the desktop program. User messages
// shared with the command-line tool live in the core (workflow/messages.h).
#pragma once

namespace ridgewise::shell {

inline constexpr const char* kAppTitle = "Ridgewise";
inline constexpr const char* kUntitled = "Untitled";
inline constexpr const char* kSettingsOrganisation = "Local AppWizard-Generated Applications";

inline constexpr const char* kMenuFile = "&File";
inline constexpr const char* kMenuExit = "E&xit";
inline constexpr const char* kMenuFingerOperation = "Finger&Operation";
inline constexpr const char* kMenuEnroll = "Enroll";
inline constexpr const char* kMenuVerify = "Verify";
inline constexpr const char* kMenuHelp = "&Help";
inline constexpr const char* kMenuAbout = "&About Ridgewise...";

inline constexpr const char* kAboutCaption = "About Ridgewise";
inline constexpr const char* kAboutText = "Ridgewise Version 1.0";

// Command identifiers as the program has always numbered them.
enum CommandId : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_PRINT = 57607,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_CUT = 57635,
    ID_EDIT_COPY = 57634,
    ID_EDIT_PASTE = 57637,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_APP_EXIT = 57665,
    ID_APP_ABOUT = 57664,
    ID_ENROLL = 32791,
    ID_VERIFY = 32792,
    ID_KEYPAD_PLUS = 32793,
    ID_KEYPAD_MINUS = 32794,
};

}  // namespace ridgewise::shell
