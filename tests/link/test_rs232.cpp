// The port layer against a real pseudo-terminal (the test holds the master
// side and plays the device), and the handle API against an in-process port.
#include "link/uRS232.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace vortel {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;
using TBytes = std::vector<std::uint8_t>;

constexpr std::int32_t cBAUD = 9600;
// Upper bound for anything that should be quick or bounded; generous because
// the machine running the tests is shared.
constexpr auto cSLACK = 2s;
constexpr std::size_t cFRAME = 8;
// Bytes a cooked or flow-controlled line would alter, swallow or act on:
// CR, LF, XON, XOFF, ^C, ^Z, DEL, 0xFF.
constexpr std::array<std::uint8_t, cFRAME> cAWKWARD_FRAME{0x0D, 0x0A, 0x11, 0x13, 0x03, 0x1A, 0x7F, 0xFF};

std::size_t OpenFdCount() {
  const std::filesystem::directory_iterator it{"/proc/self/fd"};
  return static_cast<std::size_t>(std::distance(begin(it), end(it)));
}

TBytes AsBytes(std::span<const std::uint8_t> data) { return {data.begin(), data.end()}; }

// --- The system port on a pseudo-terminal ---------------------------------

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (FMaster < 0) {
      GTEST_SKIP() << "this machine has no pseudo-terminals";
    }
    ASSERT_EQ(::grantpt(FMaster), 0);
    ASSERT_EQ(::unlockpt(FMaster), 0);
    const char* pName = ::ptsname(FMaster);
    ASSERT_NE(pName, nullptr);
    FSlavePath = pName;
    ASSERT_EQ(::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK), 0);
  }

  void TearDown() override { CloseMaster(); }

  void CloseMaster() {
    if (FMaster >= 0) {
      ::close(FMaster);
      FMaster = -1;
    }
  }

  std::unique_ptr<TComPort> OpenSlave(std::int32_t iBaud = cBAUD) const { return OpenSystemPort(FSlavePath, iBaud); }

  // The device sends.
  bool MasterWrite(std::span<const std::uint8_t> data) const {
    return ::write(FMaster, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  }

  // What the device received: up to n bytes, waiting at most maxWait.
  TBytes MasterRead(std::size_t n, std::chrono::milliseconds maxWait = cSLACK) const {
    TBytes got;
    const auto deadline = TClock::now() + maxWait;
    while (got.size() < n && TClock::now() < deadline) {
      pollfd pfd{FMaster, POLLIN, 0};
      if (::poll(&pfd, 1, 50) <= 0) {
        continue;
      }
      std::array<std::uint8_t, 256> buf{};
      const ssize_t iDone = ::read(FMaster, buf.data(), std::min(buf.size(), n - got.size()));
      if (iDone <= 0) {
        break;
      }
      got.insert(got.end(), buf.begin(), buf.begin() + iDone);
    }
    return got;
  }

  // The terminal's exclusive flag as a plain open sees it: 1 or 0, 1 also
  // when the open is refused for it (not being root), -1 when unknown.
  int ExclusiveFlag() const {
    const int fd = ::open(FSlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      return errno == EBUSY ? 1 : -1;
    }
    int iExclusive = -1;
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &iExclusive), 0);
    ::close(fd);
    return iExclusive;
  }

  termios SlaveSettings() const {
    // On a pseudo-terminal master the terminal mode requests act on the
    // slave's settings.
    termios tio{};
    EXPECT_EQ(::tcgetattr(FMaster, &tio), 0);
    return tio;
  }

  int FMaster = -1;
  std::string FSlavePath;
};

// A scratch folder of the test's own, removed afterwards.
class TScratch {
 public:
  TScratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vortel-rs232-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) FDir = pattern;
  }
  ~TScratch() {
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;

  // A regular file with that mode.
  std::string File(const std::string& sName, std::filesystem::perms mode) const {
    const auto path = FDir / sName;
    std::ofstream(path) << "not a terminal\n";
    std::filesystem::permissions(path, mode);
    return path.string();
  }
  std::string Dir() const { return FDir.string(); }

 private:
  std::filesystem::path FDir;
};

TEST(OpenSystemPortTest, FailedOpenSaysWhyAndLeavesNothingOpen) {
  const TScratch scratch;
  ASSERT_FALSE(scratch.Dir().empty());
  const std::string sFile = scratch.File("plain.txt",
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  struct TCase {
    std::string sName;
    TPortError why;
    const char* pWhy;
  };
  const TCase cases[] = {
      {"/dev/ttyNONEXISTENT_x", {TPortFailure::NotFound, ENOENT}, "missing device path"},
      {"ttyNOPE", {TPortFailure::NotFound, ENOENT}, "missing bare name"},
      {"/dev/null/ttyS0", {TPortFailure::NotFound, ENOTDIR}, "a path through a device"},
      {"", {TPortFailure::NotFound, ENOENT}, "empty name"},
      {"/dev/null", {TPortFailure::NotSerial, ENOTTY}, "a device that is no terminal"},
      {sFile, {TPortFailure::NotSerial, ENOTTY}, "a regular file"},
      {scratch.Dir(), {TPortFailure::NotSerial, EISDIR}, "a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pWhy);
    const auto nBefore = OpenFdCount();
    EXPECT_EQ(OpenSystemPort(c.sName, cBAUD), nullptr);
    EXPECT_EQ(LastPortError(), c.why);
    // The same through the handle API, which starts from no reason.
    SetPortError(TPortFailure::Busy, EBUSY);
    EXPECT_EQ(OpenComPort(c.sName, cBAUD), cINVALID_PORT_HANDLE);
    EXPECT_EQ(LastPortError(), c.why);
    EXPECT_EQ(OpenFdCount(), nBefore);
  }
}

// Runs fn in a child process as the unprivileged user "nobody" (uid and gid
// 65534, no further groups) when this process is root, as itself
// otherwise; the child's exit status, or -1.
int ExitStatusAsUser(const std::function<int()>& fn) {
  constexpr uid_t cNOBODY = 65534;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(cNOBODY) != 0 || ::setuid(cNOBODY) != 0)) {
      ::_exit(100);
    }
    ::_exit(fn());
  }
  int iStatus = 0;
  if (::waitpid(pid, &iStatus, 0) != pid || !WIFEXITED(iStatus)) return -1;
  return WEXITSTATUS(iStatus);
}

// Root opens any file, so as root the open runs in a child that has given
// its rights up; the file belongs to this process's user and lets only
// that user in.
TEST(OpenSystemPortTest, DeviceWithoutPermissionIsAccessDenied) {
  const TScratch scratch;
  ASSERT_FALSE(scratch.Dir().empty());
  // "nobody" must reach the folder to be refused by the file itself.
  std::filesystem::permissions(scratch.Dir(), std::filesystem::perms::all);
  const std::string sFile = scratch.File("ttyLOCKED",
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  if (::geteuid() != 0) {
    // The owner itself may open it; take its rights away instead.
    std::filesystem::permissions(sFile, std::filesystem::perms::none);
  }
  const int iStatus = ExitStatusAsUser([&] {
    const bool bRefused = OpenSystemPort(sFile, cBAUD) == nullptr;
    const TPortError why = LastPortError();
    if (!bRefused) return 1;
    if (why.failure != TPortFailure::AccessDenied) return 10 + static_cast<int>(why.failure);
    return why.iOsError == EACCES ? 0 : 2;
  });
  EXPECT_EQ(iStatus, 0) << "1: opened; 2: another error code; 10 + n: failure kind n; 100: rights not given up";

  // The group to join is the one that owns the node.
  const group* pGroup = ::getgrgid(::getegid());
  ASSERT_NE(pGroup, nullptr);
  EXPECT_EQ(PortOwnerGroup(sFile), pGroup->gr_name);
  EXPECT_EQ(PortOwnerGroup("/dev/ttyNONEXISTENT_x"), "");
}

TEST(OpenSystemPortTest, SystemErrorTexts) {
  EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(SystemErrorText(EACCES), "Permission denied");
  EXPECT_EQ(SystemErrorText(0), "");
}

TEST_F(PtyTest, UnsupportedBaudRateFailsAndLeavesNothingOpen) {
  const auto nBefore = OpenFdCount();
  for (const std::int32_t iBaud : {0, -9600, 12345, 9601}) {
    SCOPED_TRACE(iBaud);
    EXPECT_EQ(OpenSlave(iBaud), nullptr);
    EXPECT_EQ(OpenFdCount(), nBefore);
  }
  EXPECT_NE(OpenSlave(), nullptr) << "a refused open must not hold the port";
}

TEST_F(PtyTest, BareNameIsLookedUpUnderDev) {
  // "ptmx" only exists as /dev/ptmx, a terminal any pty-capable machine has.
  EXPECT_NE(OpenSystemPort("ptmx", cBAUD), nullptr);
}

TEST_F(PtyTest, PortIsExclusiveUntilClosed) {
  auto first = OpenSlave();
  ASSERT_NE(first, nullptr);

  // Refused even to root, which TIOCEXCL alone would let in.
  const auto nBefore = OpenFdCount();
  EXPECT_EQ(OpenSlave(), nullptr);
  EXPECT_EQ(OpenComPort(FSlavePath, cBAUD), cINVALID_PORT_HANDLE);
  EXPECT_EQ(OpenFdCount(), nBefore);
  EXPECT_EQ(ExclusiveFlag(), 1);

  // The flag belongs to the terminal and would outlive the close while the
  // master stays open, shutting out every user but root.
  first.reset();
  EXPECT_TRUE(FindPortHolders(FSlavePath).empty());
  EXPECT_EQ(ExclusiveFlag(), 0);
  EXPECT_NE(OpenSlave(), nullptr);
}

// As root the open itself succeeds and the lock refuses; otherwise the
// open is refused. Busy either way, and the holder is this process.
TEST_F(PtyTest, BusyPortNamesItsHolder) {
  const auto first = OpenSlave();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(OpenSlave(), nullptr);
  EXPECT_EQ(LastPortError(), (TPortError{TPortFailure::Busy, EBUSY}));

  const auto holders = FindPortHolders(FSlavePath);
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].iPid, ::getpid());
  EXPECT_EQ(holders[0].sName, "test_rs232");
  // The master side is another device: nobody holds it through the slave.
  EXPECT_TRUE(FindPortHolders("/dev/ttyNONEXISTENT_x").empty());
  EXPECT_TRUE(FindPortHolders("").empty());
}

// Another program that holds the terminal with TIOCEXCL alone, without the
// lock this program takes: root is let in by the open, and must still find
// the port busy, name the holder and leave its flag alone.
TEST_F(PtyTest, PortHeldExclusivelyByAnotherProgramIsBusy) {
  const int fdHolder = ::open(FSlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fdHolder, 0);
  ASSERT_EQ(::ioctl(fdHolder, TIOCEXCL), 0);

  const auto nBefore = OpenFdCount();
  EXPECT_EQ(OpenSlave(), nullptr);
  EXPECT_EQ(LastPortError(), (TPortError{TPortFailure::Busy, EBUSY}));
  EXPECT_EQ(OpenFdCount(), nBefore);
  const auto holders = FindPortHolders(FSlavePath);
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].iPid, ::getpid());
  EXPECT_EQ(ExclusiveFlag(), 1) << "the holder's flag was cleared";

  ::ioctl(fdHolder, TIOCNXCL);
  ::close(fdHolder);
  EXPECT_NE(OpenSlave(), nullptr);
}

TEST_F(PtyTest, OpenReplacesEarlierSettingsWithRaw8N1) {
  // Leave the line the way another program might have: cooked, echoing,
  // flow-controlled, two stop bits, hang-up on close, another speed.
  termios dirty = SlaveSettings();
  dirty.c_cflag = (dirty.c_cflag & ~tcflag_t{CSIZE | CLOCAL}) | CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
  dirty.c_iflag |= IXON | IXOFF | IXANY | ICRNL | ISTRIP;
  dirty.c_oflag |= OPOST | ONLCR;
  dirty.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  dirty.c_cc[VMIN] = 1;
  dirty.c_cc[VTIME] = 5;
  ASSERT_EQ(::cfsetispeed(&dirty, B1200), 0);
  ASSERT_EQ(::cfsetospeed(&dirty, B1200), 0);

  // Two rates, so that a port stuck at one speed shows.
  for (const auto& [iBaud, speed] :
       {std::pair<std::int32_t, speed_t>{9600, B9600}, std::pair<std::int32_t, speed_t>{57600, B57600}}) {
    SCOPED_TRACE(iBaud);
    ASSERT_EQ(::tcsetattr(FMaster, TCSANOW, &dirty), 0);
    const termios before = SlaveSettings();
    // A pseudo-terminal forces CS8 and no parity itself; the rest must stick
    // or this test proves nothing.
    ASSERT_EQ(before.c_cflag & (CSTOPB | CRTSCTS | HUPCL | CLOCAL), CSTOPB | CRTSCTS | HUPCL);
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    ASSERT_EQ(::cfgetospeed(&before), B1200);

    const auto port = OpenSlave(iBaud);
    ASSERT_NE(port, nullptr);
    const termios tio = SlaveSettings();
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    EXPECT_EQ(::cfgetispeed(&tio), speed);
    EXPECT_EQ(::cfgetospeed(&tio), speed);
  }
}

TEST_F(PtyTest, SilentReadTimesOutWithNothing) {
  const auto port = OpenSlave();
  ASSERT_NE(port, nullptr);
  std::array<std::uint8_t, cFRAME> buf{};
  std::size_t nRead = 99;
  const auto start = TClock::now();
  EXPECT_TRUE(port->Read(buf, nRead));
  const auto elapsed = TClock::now() - start;
  EXPECT_EQ(nRead, 0u);
  EXPECT_GE(elapsed, ReadTimeout(cFRAME));
  EXPECT_LT(elapsed, cSLACK);
}

TEST_F(PtyTest, ReadReturnsAsSoonAsAllBytesCame) {
  const auto port = OpenSlave();
  ASSERT_NE(port, nullptr);
  std::array<std::uint8_t, cFRAME> buf{};
  std::size_t nRead = 0;

  // Already waiting: no time-out to sit out.
  ASSERT_TRUE(MasterWrite(cAWKWARD_FRAME));
  const auto start = TClock::now();
  EXPECT_TRUE(port->Read(buf, nRead));
  EXPECT_LT(TClock::now() - start, ReadTimeout(cFRAME));
  EXPECT_EQ(nRead, cFRAME);
  EXPECT_EQ(AsBytes(buf), AsBytes(cAWKWARD_FRAME));

  // Arriving in two pieces: one read collects both.
  buf = {};
  const std::span<const std::uint8_t> frame{cAWKWARD_FRAME};
  ASSERT_TRUE(MasterWrite(frame.first(3)));
  std::thread device{[&] {
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(MasterWrite(frame.subspan(3)));
  }};
  EXPECT_TRUE(port->Read(buf, nRead));
  device.join();
  EXPECT_EQ(nRead, cFRAME);
  EXPECT_EQ(AsBytes(buf), AsBytes(cAWKWARD_FRAME));
}

// The port sleeps through most of each reply at the pace of the last ones.
// A device that answers slowly for a while and then at once must not find
// every later read sleeping as long: the first fast reply shows it.
TEST_F(PtyTest, ReadsKeepUpWithADeviceThatGetsFaster) {
  const auto port = OpenSlave();
  ASSERT_NE(port, nullptr);
  constexpr auto cSLOW = 60ms;
  constexpr int cSLOW_FRAMES = 20;
  constexpr int cFAST_FRAMES = 10;
  std::thread device{[&] {
    for (int i = 0; i < cSLOW_FRAMES + cFAST_FRAMES; ++i) {
      if (MasterRead(cFRAME).size() != cFRAME) {
        return;
      }
      if (i < cSLOW_FRAMES) {
        std::this_thread::sleep_for(cSLOW);
      }
      EXPECT_TRUE(MasterWrite(cAWKWARD_FRAME));
    }
  }};
  std::vector<TClock::duration> took;
  for (int i = 0; i < cSLOW_FRAMES + cFAST_FRAMES; ++i) {
    std::size_t n = 0;
    ASSERT_TRUE(port->Write(cAWKWARD_FRAME, n));
    ASSERT_EQ(n, cFRAME);
    std::array<std::uint8_t, cFRAME> buf{};
    const auto start = TClock::now();
    ASSERT_TRUE(port->Read(buf, n));
    took.push_back(TClock::now() - start);
    ASSERT_EQ(n, cFRAME) << "frame " << i;
    EXPECT_EQ(AsBytes(buf), AsBytes(cAWKWARD_FRAME));
  }
  device.join();
  // The first fast reply may still be read after the slow pace; the rest
  // are read as they come.
  for (int i = cSLOW_FRAMES + 1; i < cSLOW_FRAMES + cFAST_FRAMES; ++i) {
    EXPECT_LT(took[static_cast<std::size_t>(i)], cSLOW / 2) << "frame " << i;
  }
}

TEST_F(PtyTest, ShortAnswerIsReturnedAfterTheTimeOut) {
  const auto port = OpenSlave();
  ASSERT_NE(port, nullptr);
  const std::array<std::uint8_t, 3> answer{0xA1, 0x0A, 0x13};
  ASSERT_TRUE(MasterWrite(answer));
  std::array<std::uint8_t, cFRAME> buf{};
  std::size_t nRead = 0;
  const auto start = TClock::now();
  EXPECT_TRUE(port->Read(buf, nRead));
  const auto elapsed = TClock::now() - start;
  ASSERT_EQ(nRead, answer.size());
  EXPECT_EQ(AsBytes(std::span{buf}.first(nRead)), AsBytes(answer));
  EXPECT_GE(elapsed, ReadTimeout(cFRAME));
  EXPECT_LT(elapsed, cSLACK);
}

// A timed read collects for its whole time: bytes that come in pieces do
// not end it early, only a full buffer does; on a silent line it takes its
// time and returns nothing. The read time-out of Read is not involved.
TEST_F(PtyTest, TimedReadCollectsForItsTime) {
  const auto port = OpenSlave();
  ASSERT_NE(port, nullptr);
  std::array<std::uint8_t, 64> buf{};
  std::size_t nRead = 99;
  constexpr auto cTIME = 150ms;

  auto start = TClock::now();
  EXPECT_TRUE(port->ReadFor(buf, cTIME, nRead));
  auto elapsed = TClock::now() - start;
  EXPECT_EQ(nRead, 0u);
  EXPECT_GE(elapsed, cTIME);
  EXPECT_LT(elapsed, cSLACK);

  const std::span<const std::uint8_t> frame{cAWKWARD_FRAME};
  std::thread device{[&] {
    EXPECT_TRUE(MasterWrite(frame.first(3)));
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(MasterWrite(frame.subspan(3)));
  }};
  start = TClock::now();
  EXPECT_TRUE(port->ReadFor(buf, cTIME, nRead));
  elapsed = TClock::now() - start;
  device.join();
  EXPECT_EQ(AsBytes(std::span{buf}.first(nRead)), AsBytes(cAWKWARD_FRAME));
  EXPECT_GE(elapsed, cTIME);

  // A full buffer ends it at once, and the rest stays for the next read.
  ASSERT_TRUE(MasterWrite(cAWKWARD_FRAME));
  std::array<std::uint8_t, 5> small{};
  start = TClock::now();
  EXPECT_TRUE(port->ReadFor(small, 10s, nRead));
  EXPECT_LT(TClock::now() - start, cSLACK);
  EXPECT_EQ(nRead, small.size());
  EXPECT_TRUE(port->ReadFor(buf, 50ms, nRead));
  EXPECT_EQ(nRead, cFRAME - small.size());

  // Zero time: what is there, without waiting.
  ASSERT_TRUE(MasterWrite(frame.first(2)));
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(port->ReadFor(buf, 0ms, nRead));
  EXPECT_EQ(nRead, 2u);
}

TEST_F(PtyTest, PurgeDropsPendingInput) {
  const auto port = OpenSlave();
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(MasterWrite(cAWKWARD_FRAME));
  EXPECT_TRUE(port->Purge());
  std::array<std::uint8_t, cFRAME> buf{};
  std::size_t nRead = 99;
  EXPECT_TRUE(port->Read(buf, nRead));
  EXPECT_EQ(nRead, 0u);
}

TEST_F(PtyTest, WriteSendsTheBytesUnaltered) {
  const auto port = OpenSlave();
  ASSERT_NE(port, nullptr);
  std::size_t nWritten = 0;
  EXPECT_TRUE(port->Write(cAWKWARD_FRAME, nWritten));
  EXPECT_EQ(nWritten, cFRAME);
  EXPECT_EQ(MasterRead(cFRAME), AsBytes(cAWKWARD_FRAME));
  EXPECT_TRUE(MasterRead(1, 100ms).empty()) << "bytes added on the way out";
}

TEST_F(PtyTest, WriteIntoAFullQueueTimesOutWithoutFailing) {
  // A second descriptor on the slave, opened before the port takes it, fills
  // the queue towards the master, which nobody reads.
  const int filler = ::open(FSlavePath.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  const auto port = OpenSlave();
  ASSERT_NE(port, nullptr);
  // The kernel moves queued bytes on in the background, which can free room
  // after a first EAGAIN; full means still full after a pause.
  const std::array<std::uint8_t, 4096> block{};
  bool bFull = false;
  for (int iRound = 0; iRound < 100 && !bFull; ++iRound) {
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    std::this_thread::sleep_for(20ms);
    bFull = ::write(filler, block.data(), 1) < 0 && errno == EAGAIN;
  }
  ::close(filler);
  ASSERT_TRUE(bFull);

  std::size_t nWritten = 99;
  const auto start = TClock::now();
  EXPECT_TRUE(port->Write(cAWKWARD_FRAME, nWritten));
  EXPECT_LT(TClock::now() - start, cSLACK);
  EXPECT_EQ(nWritten, 0u);
}

TEST_F(PtyTest, VanishedDeviceFailsInsteadOfTimingOut) {
  const auto port = OpenSlave();
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(port->ClearError());

  CloseMaster();
  const TPortError gone{TPortFailure::Gone, 0};
  SetPortError(TPortFailure::None);
  EXPECT_FALSE(port->ClearError());
  EXPECT_EQ(LastPortError(), gone);
  std::array<std::uint8_t, cFRAME> buf{};
  std::size_t nRead = 0;
  SetPortError(TPortFailure::None);
  EXPECT_FALSE(port->Read(buf, nRead));
  EXPECT_EQ(LastPortError(), gone);
  std::size_t nWritten = 0;
  SetPortError(TPortFailure::None);
  EXPECT_FALSE(port->Write(cAWKWARD_FRAME, nWritten));
  EXPECT_EQ(LastPortError().failure, TPortFailure::Gone);
  SetPortError(TPortFailure::None);
  EXPECT_FALSE(port->ReadFor(buf, 50ms, nRead));
  EXPECT_EQ(LastPortError(), gone);
}

TEST_F(PtyTest, HandleApiDrivesTheSystemPort) {
  const TPortHandle hPort = OpenComPort(FSlavePath, cBAUD);
  ASSERT_NE(hPort, cINVALID_PORT_HANDLE);

  std::size_t nWritten = 0;
  EXPECT_TRUE(PortWrite(hPort, cAWKWARD_FRAME, nWritten));
  EXPECT_EQ(nWritten, cFRAME);
  EXPECT_EQ(MasterRead(cFRAME), AsBytes(cAWKWARD_FRAME));

  ASSERT_TRUE(MasterWrite(cAWKWARD_FRAME));
  std::array<std::uint8_t, cFRAME> buf{};
  std::size_t nRead = 0;
  EXPECT_TRUE(PortRead(hPort, buf, nRead));
  EXPECT_EQ(nRead, cFRAME);
  EXPECT_EQ(AsBytes(buf), AsBytes(cAWKWARD_FRAME));
  EXPECT_TRUE(PortPurge(hPort));
  EXPECT_TRUE(PortClearError(hPort));

  EXPECT_TRUE(CloseComPort(hPort));
  // Closing the handle released the device.
  const TPortHandle hAgain = OpenComPort(FSlavePath, cBAUD);
  EXPECT_NE(hAgain, cINVALID_PORT_HANDLE);
  EXPECT_TRUE(CloseComPort(hAgain));
}

// --- The handle API over in-process ports ---------------------------------

// What a fake port saw; shared with the test, which outlives the port.
struct TFakeLog {
  std::atomic<int> nClear{0};
  std::atomic<int> nPurge{0};
  std::atomic<bool> bFail{false};
  std::atomic<bool> bDestroyed{false};
  TBytes written;
  TBytes toRead;
  std::chrono::milliseconds readFor{-1};
  // When set, Read waits for it: a call that stays in flight.
  std::shared_future<void> readGate;
  std::promise<void> readEntered;
};

class TFakePort final : public TComPort {
 public:
  explicit TFakePort(std::shared_ptr<TFakeLog> log) : FLog(std::move(log)) {}
  ~TFakePort() override { FLog->bDestroyed = true; }
  TFakePort(const TFakePort&) = delete;
  TFakePort& operator=(const TFakePort&) = delete;

  bool ClearError() override {
    ++FLog->nClear;
    return !FLog->bFail;
  }
  bool Purge() override {
    ++FLog->nPurge;
    return !FLog->bFail;
  }
  bool Write(std::span<const std::uint8_t> data, std::size_t& nWritten) override {
    FLog->written.insert(FLog->written.end(), data.begin(), data.end());
    nWritten = data.size();
    return !FLog->bFail;
  }
  bool Read(std::span<std::uint8_t> data, std::size_t& nRead) override {
    if (FLog->readGate.valid()) {
      FLog->readEntered.set_value();
      FLog->readGate.wait();
    }
    nRead = std::min(data.size(), FLog->toRead.size());
    std::copy_n(FLog->toRead.begin(), nRead, data.begin());
    return !FLog->bFail;
  }
  bool ReadFor(std::span<std::uint8_t> data, std::chrono::milliseconds duration, std::size_t& nRead) override {
    FLog->readFor = duration;
    nRead = std::min(data.size(), FLog->toRead.size());
    std::copy_n(FLog->toRead.begin(), nRead, data.begin());
    return !FLog->bFail;
  }

 private:
  std::shared_ptr<TFakeLog> FLog;
};

class FakePortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterComPort(FName, [this](std::string_view sPort, std::int32_t iBaud) {
      FOpenedAs = std::string{sPort};
      FOpenedBaud = iBaud;
      FLogs.push_back(std::make_shared<TFakeLog>());
      return std::make_unique<TFakePort>(FLogs.back());
    });
  }
  void TearDown() override { UnregisterComPort(FName); }

  const std::string FName = std::string{"fake:"} + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::string FOpenedAs;
  std::int32_t FOpenedBaud = 0;
  std::vector<std::shared_ptr<TFakeLog>> FLogs;
};

TEST_F(FakePortTest, RegisteredPortReceivesTheCalls) {
  const TPortHandle hPort = OpenComPort(FName, 19200);
  ASSERT_NE(hPort, cINVALID_PORT_HANDLE);
  ASSERT_EQ(FLogs.size(), 1u);
  TFakeLog& log = *FLogs[0];
  EXPECT_EQ(FOpenedAs, FName);
  EXPECT_EQ(FOpenedBaud, 19200);

  EXPECT_TRUE(PortClearError(hPort));
  EXPECT_TRUE(PortPurge(hPort));
  EXPECT_EQ(log.nClear, 1);
  EXPECT_EQ(log.nPurge, 1);
  std::size_t nWritten = 0;
  EXPECT_TRUE(PortWrite(hPort, cAWKWARD_FRAME, nWritten));
  EXPECT_EQ(nWritten, cFRAME);
  EXPECT_EQ(log.written, AsBytes(cAWKWARD_FRAME));
  log.toRead = {1, 2, 3};
  std::array<std::uint8_t, cFRAME> buf{};
  std::size_t nRead = 0;
  EXPECT_TRUE(PortRead(hPort, buf, nRead));
  EXPECT_EQ(AsBytes(std::span{buf}.first(nRead)), log.toRead);
  nRead = 0;
  EXPECT_TRUE(PortReadFor(hPort, buf, 70ms, nRead));
  EXPECT_EQ(log.readFor, 70ms);
  EXPECT_EQ(nRead, 3u);

  // The port's own failure comes through; one it does not explain is Other.
  log.bFail = true;
  EXPECT_FALSE(PortClearError(hPort));
  EXPECT_EQ(LastPortError(), (TPortError{TPortFailure::Other, 0}));
  EXPECT_FALSE(PortPurge(hPort));
  EXPECT_FALSE(PortWrite(hPort, cAWKWARD_FRAME, nWritten));
  EXPECT_FALSE(PortRead(hPort, buf, nRead));
  EXPECT_FALSE(PortReadFor(hPort, buf, 70ms, nRead));

  EXPECT_TRUE(CloseComPort(hPort));
  EXPECT_TRUE(log.bDestroyed);
}

TEST_F(FakePortTest, UnknownAndClosedHandlesFail) {
  const TPortHandle hClosed = OpenComPort(FName, cBAUD);
  ASSERT_NE(hClosed, cINVALID_PORT_HANDLE);
  ASSERT_TRUE(CloseComPort(hClosed));

  for (const TPortHandle hPort : {hClosed, cINVALID_PORT_HANDLE, TPortHandle{0}, TPortHandle{0x5EED}}) {
    SCOPED_TRACE(hPort);
    EXPECT_FALSE(CloseComPort(hPort));
    EXPECT_FALSE(PortClearError(hPort));
    EXPECT_FALSE(PortPurge(hPort));
    std::size_t nWritten = 99;
    EXPECT_FALSE(PortWrite(hPort, cAWKWARD_FRAME, nWritten));
    EXPECT_EQ(nWritten, 0u);
    std::array<std::uint8_t, cFRAME> buf{};
    std::size_t nRead = 99;
    EXPECT_FALSE(PortRead(hPort, buf, nRead));
    EXPECT_EQ(nRead, 0u);
    nRead = 99;
    EXPECT_FALSE(PortReadFor(hPort, buf, 10ms, nRead));
    EXPECT_EQ(nRead, 0u);
  }
  EXPECT_EQ(FLogs[0]->nClear, 0);
  EXPECT_TRUE(FLogs[0]->written.empty());
}

TEST_F(FakePortTest, HandlesAreNotReusedAfterClose) {
  const TPortHandle hFirst = OpenComPort(FName, cBAUD);
  const TPortHandle hSecond = OpenComPort(FName, cBAUD);
  ASSERT_NE(hFirst, cINVALID_PORT_HANDLE);
  ASSERT_NE(hSecond, cINVALID_PORT_HANDLE);
  EXPECT_NE(hFirst, hSecond);
  ASSERT_TRUE(CloseComPort(hFirst));
  const TPortHandle hThird = OpenComPort(FName, cBAUD);
  EXPECT_NE(hThird, cINVALID_PORT_HANDLE);
  EXPECT_NE(hThird, hFirst);
  EXPECT_NE(hThird, hSecond);

  // The handles still name their own ports.
  EXPECT_TRUE(PortPurge(hSecond));
  EXPECT_EQ(FLogs[1]->nPurge, 1);
  EXPECT_EQ(FLogs[2]->nPurge, 0);
  EXPECT_TRUE(CloseComPort(hSecond));
  EXPECT_TRUE(CloseComPort(hThird));
}

TEST_F(FakePortTest, OnlyTheExactNameWhileRegistered) {
  RegisterComPort(FName + ":null", [](std::string_view, std::int32_t) { return std::unique_ptr<TComPort>{}; });
  EXPECT_EQ(OpenComPort(FName + ":null", cBAUD), cINVALID_PORT_HANDLE);
  EXPECT_EQ(LastPortError(), (TPortError{TPortFailure::Other, 0}));
  UnregisterComPort(FName + ":null");
  // A factory may say why it refuses.
  RegisterComPort(FName + ":busy", [](std::string_view, std::int32_t) {
    SetPortError(TPortFailure::Busy);
    return std::unique_ptr<TComPort>{};
  });
  EXPECT_EQ(OpenComPort(FName + ":busy", cBAUD), cINVALID_PORT_HANDLE);
  EXPECT_EQ(LastPortError(), (TPortError{TPortFailure::Busy, 0}));
  UnregisterComPort(FName + ":busy");

  // Neither a longer name nor the name after unregistering reaches the
  // factory; both go to the system, which has no such device.
  EXPECT_EQ(OpenComPort(FName + "x", cBAUD), cINVALID_PORT_HANDLE);
  UnregisterComPort(FName);
  EXPECT_EQ(OpenComPort(FName, cBAUD), cINVALID_PORT_HANDLE);
  EXPECT_TRUE(FLogs.empty());
}

TEST_F(FakePortTest, CallInFlightDoesNotHoldTheTable) {
  const TPortHandle hBusy = OpenComPort(FName, cBAUD);
  ASSERT_NE(hBusy, cINVALID_PORT_HANDLE);
  TFakeLog& busy = *FLogs[0];
  std::promise<void> release;
  busy.readGate = release.get_future().share();
  auto entered = busy.readEntered.get_future();

  std::atomic<bool> bReadResult{false};
  std::thread reader{[&] {
    std::array<std::uint8_t, cFRAME> buf{};
    std::size_t nRead = 0;
    bReadResult = PortRead(hBusy, buf, nRead);
  }};
  ASSERT_EQ(entered.wait_for(cSLACK), std::future_status::ready);

  // With the read still running, the table serves other calls, and the
  // busy port can be closed; it lives on until the read is done.
  auto others = std::async(std::launch::async, [&] {
    const TPortHandle hOther = OpenComPort(FName, cBAUD);
    const bool bOk = hOther != cINVALID_PORT_HANDLE && PortPurge(hOther) && CloseComPort(hOther);
    return bOk && CloseComPort(hBusy);
  });
  const bool bDone = others.wait_for(cSLACK) == std::future_status::ready;
  EXPECT_TRUE(bDone) << "the table lock is held during a port call";
  const bool bDestroyedEarly = busy.bDestroyed;
  release.set_value();
  reader.join();
  EXPECT_TRUE(others.get());
  EXPECT_FALSE(bDestroyedEarly);
  EXPECT_TRUE(bReadResult);
  EXPECT_TRUE(busy.bDestroyed);
}

}  // namespace
}  // namespace vortel
