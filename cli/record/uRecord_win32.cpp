// The record file on Windows: appended to as POSIX appends with O_APPEND
// (uAppendFile_win32.cpp). The handle is kept as the C runtime's descriptor
// of it, as TRecordFile keeps a descriptor on every platform.
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <utility>

#include "cli/record/uAppendFile_win32.h"
#include "cli/record/uRecord.h"

namespace vortel::cli {
namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

TRecordFile::TRecordFile(std::string sPath, int fd) : FsPath(std::move(sPath)), Ffd(fd) {}

// Closing the descriptor closes the handle.
TRecordFile::~TRecordFile() {
  if (Ffd >= 0) ::_close(Ffd);
}

std::unique_ptr<TRecordFile> TRecordFile::Open(const std::string& sPath, std::string& sError) {
  const HANDLE hFile = OpenForAppending(sPath, sError);
  if (hFile == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(hFile), _O_WRONLY | _O_APPEND | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(hFile);
    sError = "no descriptor for the file";
    return nullptr;
  }
  return std::unique_ptr<TRecordFile>(new TRecordFile(sPath, fd));
}

bool TRecordFile::Append(const std::string& sLine, std::string& sError) {
  return AppendWhole(HandleOf(Ffd), sLine + "\n", sError);
}

}  // namespace vortel::cli
