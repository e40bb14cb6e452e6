// Appending to the record file on Windows, without Qt: what TRecordFile
// (uRecord_win32.cpp) is built on, kept apart so that it is tested on its
// own.
#pragma once

#include "link/uWin32.h"

#include <string>
#include <string_view>

namespace vortel::cli {

// Opens (or creates) the file named by the UTF-8 path for appending only
// (FILE_APPEND_DATA without FILE_WRITE_DATA): every write lands at the end
// of the file as one piece, whichever process writes it, as O_APPEND does on
// POSIX. Others may read, append to and delete the file meanwhile. Only a
// file on a disk is taken: a folder or a device (NUL, CON, a COM port) is
// refused without being opened. INVALID_HANDLE_VALUE, with the reason in
// sError, when it cannot be had.
HANDLE OpenForAppending(const std::string& sPath, std::string& sError);

// Writes the text with one call; false, with the reason in sError, when the
// call failed or took only part of it.
bool AppendWhole(HANDLE hFile, std::string_view text, std::string& sError);

}  // namespace vortel::cli
