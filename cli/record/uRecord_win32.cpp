// The record file on Windows: each line is appended as POSIX appends with
// O_APPEND (uAppendFile_win32.cpp), to the file its name leads to then. No
// handle is held between lines: one held would keep the name of a record
// deleted meanwhile taken until it closes, so that the file could not be
// made anew.
#include <utility>

#include "cli/record/uAppendFile_win32.h"
#include "cli/record/uRecord.h"

namespace vortel::cli {

TRecordFile::TRecordFile(std::string sPath, int fd) : FsPath(std::move(sPath)), Ffd(fd) {}

TRecordFile::~TRecordFile() = default;

std::unique_ptr<TRecordFile> TRecordFile::Open(const std::string& sPath, std::string& sError) {
  // Made, or found writable, before anything starts.
  const HANDLE hFile = OpenForAppending(sPath, sError);
  if (hFile == INVALID_HANDLE_VALUE) return nullptr;
  ::CloseHandle(hFile);
  return std::unique_ptr<TRecordFile>(new TRecordFile(sPath, -1));
}

// NOLINTNEXTLINE(readability-make-member-function-const): it writes to the file
bool TRecordFile::Append(const std::string& sLine, std::string& sError) {
  return AppendToFile(FsPath, sLine + "\n", sError);
}

}  // namespace vortel::cli
