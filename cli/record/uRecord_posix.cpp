#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX sigaction, not in <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "cli/record/uRecord.h"

namespace vortel::cli {
namespace {

// Why a file that is no regular file cannot take the record.
std::string NotRegularText(mode_t mode) {
  const char* pKind = S_ISFIFO(mode)   ? "a FIFO"
                      : S_ISDIR(mode)  ? "a folder"
                      : S_ISCHR(mode)  ? "a character device"
                      : S_ISBLK(mode)  ? "a block device"
                      : S_ISSOCK(mode) ? "a socket"
                                       : nullptr;
  return pKind != nullptr ? std::string("it is ") + pKind + ", not a regular file" : "it is not a regular file";
}

// Opens (or creates) the file by its name for appending, a regular file
// only; -1, with the reason in sError, when it cannot be written.
int OpenForAppending(const std::string& sPath, std::string& sError) {
  // O_APPEND: every write lands at the end as one piece, whichever process
  // of the bench writes it. O_NONBLOCK: a FIFO without a reader must not
  // hold the program at the open (it fails with ENXIO instead), nor one with
  // a reader be taken; the kind of file is checked on what was opened.
  const int fd = ::open(sPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) {
    const int iError = errno;
    // ENXIO: a FIFO without a reader, a socket, a device node without its
    // device; the system's "No such device or address" says none of that.
    struct stat info {};
    sError = iError == ENXIO && ::stat(sPath.c_str(), &info) == 0 ? NotRegularText(info.st_mode)
                                                                  : std::strerror(iError);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    sError = NotRegularText(info.st_mode);
    return -1;
  }
  // A regular file never blocks; the flag goes so that nothing reads
  // EAGAIN into a write.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Whether the name still leads to the open file: a record deleted, or
// renamed by a log rotation, would otherwise take every later line with it.
bool StillNamed(int fd, const std::string& sPath) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::stat(sPath.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

}  // namespace

TRecordFile::TRecordFile(std::string sPath, int fd) : FsPath(std::move(sPath)), Ffd(fd) {}

TRecordFile::~TRecordFile() {
  if (Ffd >= 0) ::close(Ffd);
}

std::unique_ptr<TRecordFile> TRecordFile::Open(const std::string& sPath, std::string& sError) {
  if (sPath.empty()) {
    sError = "no file name given";
    return nullptr;
  }
  const int fd = OpenForAppending(sPath, sError);
  if (fd < 0) return nullptr;
  // A write past the file size limit (RLIMIT_FSIZE) then fails with EFBIG
  // and is reported, rather than ending the program by SIGXFSZ.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  return std::unique_ptr<TRecordFile>(new TRecordFile(sPath, fd));
}

bool TRecordFile::Append(const std::string& sLine, std::string& sError) {
  // A record that was deleted or rotated away is made anew by its name.
  if (!StillNamed(Ffd, FsPath)) {
    const int fd = OpenForAppending(FsPath, sError);
    if (fd < 0) return false;
    ::close(Ffd);
    Ffd = fd;
  }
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
