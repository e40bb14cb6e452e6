#include "cli/record/uAppendFile_win32.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "link/uRS232.h"

namespace vortel::cli {
namespace {

constexpr const char* cNOT_A_FILE = "it is not a regular file";
// The appenders' lock: one byte at 2^63 - 1, beyond any file's end.
constexpr DWORD cLOCK_OFFSET_LOW = 0xFFFFFFFF;
constexpr DWORD cLOCK_OFFSET_HIGH = 0x7FFFFFFF;
constexpr DWORD cLOCK_LENGTH = 1;

std::filesystem::path PathOf(const std::string& sPath) {
  return std::filesystem::path(std::u8string(sPath.begin(), sPath.end()));
}

std::string LastErrorText() { return SystemErrorText(static_cast<std::int32_t>(::GetLastError())); }

}  // namespace

HANDLE OpenForAppending(const std::string& sPath, std::string& sError) {
  namespace fs = std::filesystem;
  if (sPath.empty()) {
    sError = "no file name given";
    return INVALID_HANDLE_VALUE;
  }
  fs::path path;
  try {
    path = PathOf(sPath);
  } catch (const std::exception&) {
    sError = "the file name is no UTF-8";
    return INVALID_HANDLE_VALUE;
  }
  // A device answers to its name in every folder: asked first, never opened.
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (fs::is_directory(status)) {
    sError = "it is a folder";
    return INVALID_HANDLE_VALUE;
  }
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    sError = cNOT_A_FILE;
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE hFile = ::CreateFileW(path.c_str(), FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    sError = LastErrorText();
    return INVALID_HANDLE_VALUE;
  }
  // What the name stood for may have changed since it was asked.
  if (::GetFileType(hFile) != FILE_TYPE_DISK) {
    ::CloseHandle(hFile);
    sError = cNOT_A_FILE;
    return INVALID_HANDLE_VALUE;
  }
  return hFile;
}

bool AppendWhole(HANDLE hFile, std::string_view text, std::string& sError) {
  if (text.size() > std::numeric_limits<DWORD>::max()) {
    sError = "the line is too long";
    return false;
  }
  OVERLAPPED lockAt{};
  lockAt.Offset = cLOCK_OFFSET_LOW;
  lockAt.OffsetHigh = cLOCK_OFFSET_HIGH;
  // Without locks (a file system that has none) the line still goes out.
  const bool bLocked = ::LockFileEx(hFile, LOCKFILE_EXCLUSIVE_LOCK, 0, cLOCK_LENGTH, 0, &lockAt) != FALSE;
  DWORD nWritten = 0;
  const bool bWritten = ::WriteFile(hFile, text.data(), static_cast<DWORD>(text.size()), &nWritten, nullptr) != FALSE;
  const std::string sWriteError = bWritten ? std::string() : LastErrorText();
  if (bLocked) ::UnlockFileEx(hFile, 0, cLOCK_LENGTH, 0, &lockAt);
  if (!bWritten) {
    sError = sWriteError;
    return false;
  }
  // A short write leaves a torn line; say so rather than add the rest as a
  // second piece that another writer could split.
  if (nWritten != text.size()) {
    sError = "the disk took only part of the line";
    return false;
  }
  return true;
}

bool AppendToFile(const std::string& sPath, std::string_view text, std::string& sError) {
  const HANDLE hFile = OpenForAppending(sPath, sError);
  if (hFile == INVALID_HANDLE_VALUE) return false;
  const bool bAppended = AppendWhole(hFile, text, sError);
  ::CloseHandle(hFile);
  return bAppended;
}

}  // namespace vortel::cli
