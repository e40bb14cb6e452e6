// Appending to the record file on Windows, without Qt: what TRecordFile
// (uRecord_win32.cpp) is built on, kept apart so that it is tested on its
// own.
#pragma once

#include "link/uWin32.h"

#include <string>
#include <string_view>

namespace vortel::cli {

// Opens (or creates) the file named by the UTF-8 path for appending only
// (FILE_APPEND_DATA without FILE_WRITE_DATA; FILE_READ_DATA for the lock of
// AppendWhole): every write lands at the end of the file, whichever process
// writes it, as O_APPEND does on POSIX. Others may read, append to and
// delete the file meanwhile. Only a
// file on a disk is taken: a folder or a device (NUL, CON, a COM port) is
// refused without being opened. INVALID_HANDLE_VALUE, with the reason in
// sError, when it cannot be had.
HANDLE OpenForAppending(const std::string& sPath, std::string& sError);

// Writes the text with one call, holding the appenders' lock of the file
// meanwhile; false, with the reason in sError, when the call failed or took
// only part of it. An append to the end is not one step everywhere (Wine
// takes the file's size, then writes there; a network share may do the
// same), so that two appenders could write over each other's lines: the
// lock makes them take turns. It lies far beyond any end of the file, where
// no reader or writer of the lines meets it.
bool AppendWhole(HANDLE hFile, std::string_view text, std::string& sError);

// Appends the text as AppendWhole does to the file the path names now,
// opened for it (with the checks of OpenForAppending) and closed again: a
// file deleted or renamed (a log rotation) since the last line is made anew,
// and no handle held between lines keeps a deleted file's name taken.
bool AppendToFile(const std::string& sPath, std::string_view text, std::string& sError);

}  // namespace vortel::cli
