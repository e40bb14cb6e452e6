#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "cli/uRecord.h"

namespace vortel::cli {

TRecordFile::TRecordFile(std::string sPath, int fd) : FsPath(std::move(sPath)), Ffd(fd) {}

TRecordFile::~TRecordFile() {
  if (Ffd >= 0) ::close(Ffd);
}

std::unique_ptr<TRecordFile> TRecordFile::Open(const std::string& sPath, std::string& sError) {
  if (sPath.empty()) {
    sError = "no file name given";
    return nullptr;
  }
  // O_APPEND: every write lands at the end as one piece, whichever process
  // of the bench writes it.
  const int fd = ::open(sPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    sError = std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    sError = "it is not a regular file";
    return nullptr;
  }
  return std::unique_ptr<TRecordFile>(new TRecordFile(sPath, fd));
}

bool TRecordFile::Append(const std::string& sLine, std::string& sError) {
  const std::string text = sLine + "\n";
  for (;;) {
    const ssize_t n = ::write(Ffd, text.data(), text.size());
    if (n == static_cast<ssize_t>(text.size())) return true;
    if (n < 0 && errno == EINTR) continue;
    // A short write leaves a torn line; say so rather than add the rest as
    // a second piece that another writer could split.
    sError = n < 0 ? std::strerror(errno) : "the disk took only part of the line";
    return false;
  }
}

}  // namespace vortel::cli
