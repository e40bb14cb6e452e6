// The questions the front ends ask before they act. Each is asked as Yes or
// No, and only Yes lets the action go on. Lines are separated by "\r\n".
#pragma once

#include <string_view>

namespace vortel {

inline constexpr std::string_view cQUESTION_CLEARS_MEMORY =
    "This update clears all measurements!\r\nDo you really continue ?";
inline constexpr std::string_view cQUESTION_SAVE_MEASUREMENTS =
    "Do you save your measurements ?\r\nDo you really continue without saving ?";
inline constexpr std::string_view cQUESTION_CLOSE_RUNNING =
    "The update is not finished!\r\nDo you really close the program ?";
inline constexpr std::string_view cQUESTION_LINE_BREAK = "\r\n";

// The question before "Update": the clear-all question whenever the update
// clears the memory, none in internal mode, else the one about saving the
// measurements. Empty: no question. "File" asks none.
std::string_view UpdateQuestion(int iAppMode, bool bClearsMemory);

// The questions whose "Yes" cannot be taken back (measurements cleared or
// not saved, a run abandoned) offer "No" first, so that a stray Enter does
// not confirm.
bool QuestionDefaultsToNo(std::string_view sQuestion);

}  // namespace vortel
