// vortel-fwupdate-cli end to end: the program as a user starts it, against
// the simulator program on a pseudo-terminal. Every run gets its own
// settings folder (XDG_CONFIG_HOME) and its own sysfs tree, so that neither
// the user's settings nor the machine's ports play a part.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "cli/console/uOutput.h"
#include "support/process.h"
#include "support/fake_sysfs.h"
#include "firmware/uFWVersions.h"
#include "link/uNotifications.h"
#include "link/uRS232.h"
#include "frontend/uOptions.h"
#include "support/sim_launcher.h"
#include "support/update_cases.h"

namespace vortel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TLines = std::vector<std::string>;

constexpr auto cQUICK = 20s;  // for a run that ends before any long pause
const std::regex cREPORT_LINE("([0-2][0-9]-[0-5][0-9]-[0-5][0-9]) -> (.*)");
constexpr const char* cNO_PORT = "/nonexistent/ttyVORTEL";
constexpr const char* cPLACEHOLDER_NOTE_2_08 =
    "Note: the built-in image 2.08 is a placeholder, a fixed pattern and not firmware: never send it to a real "
    "controller.\n";

TLines Lines(const std::string& text) {
  TLines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The texts of report lines; a line that is not one fails the test.
TLines Texts(const std::string& out) {
  TLines texts;
  for (const auto& line : Lines(out)) {
    std::smatch m;
    if (!std::regex_match(line, m, cREPORT_LINE)) {
      ADD_FAILURE() << "not a report line: " << line;
      continue;
    }
    texts.push_back(m[2]);
  }
  return texts;
}

TLines Without(const TLines& lines, std::string_view prefix) {
  TLines rest;
  for (const auto& line : lines)
    if (!line.starts_with(prefix)) rest.push_back(line);
  return rest;
}

std::size_t Count(const TLines& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Start(const std::string& sPort) { return "Start at serial port \"" + sPort + "\""; }

// The simulator program for that device and those faults; SlavePath() is
// the port.
std::unique_ptr<TSimLauncher> StartLogger(const sim::TDeviceIdentity& device, const sim::TFaults& faults = {},
                                          const std::vector<std::string>& extra = {}) {
  return std::make_unique<TSimLauncher>(device, faults, extra);
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vortel-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    FDir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }

  // Internal mode for the runs of this test: the value "intern" as given.
  void SetIntern(const std::string& sValue) {
    fs::create_directories(FDir / "config" / "Tervolin");
    std::ofstream(FDir / "config" / "Tervolin" / "Kvo.conf") << "[General]\nintern=" << sValue << "\n";
  }
  void SetInternalMode() { SetIntern(std::to_string(ServiceCode())); }

  TProcessSetup Setup(std::vector<std::string> args, const TFakeSysfs* pSysfs = nullptr) const {
    TProcessSetup setup;
    setup.args = std::move(args);
    setup.env = {{"XDG_CONFIG_HOME", (FDir / "config").string()},
                 {"VORTEL_SYSFS_ROOT", pSysfs ? pSysfs->Root().string() : FEmptySysfs.Root().string()}};
    return setup;
  }
  TProcessResult Run(std::vector<std::string> args, std::chrono::milliseconds maxWait = cQUICK,
                     const TFakeSysfs* pSysfs = nullptr) const {
    return RunProcess(VORTEL_FWUPDATE_CLI, Setup(std::move(args), pSysfs), maxWait);
  }

  fs::path FDir;
  TFakeSysfs FEmptySysfs;
};

TEST_F(CliTest, UpdateCompletes) {
  const fs::path dump = FDir / "flash.hex";
  const auto logger = StartLogger(Device(26117, 11, 17), {}, {"--dump", dump.string()});
  ASSERT_FALSE(logger->SlavePath().empty()) << "simulator did not start";
  // Normal mode: the question is answered by --yes.
  const TProcessResult r = Run({"update", "--port", logger->SlavePath(), "--yes"}, 60s);
  ASSERT_EQ(r.exit, 0) << r.err;
  const TLines texts = Texts(r.out);
  EXPECT_EQ(Without(texts, "Progress "),
            (TLines{Start(logger->SlavePath()), "Class 26117 [VL-M117]", "Version 1.5",
                    "Platform 11 [PF-05 core, RM-A radio]", "Print 17 [Board R17]",
                    "Update class 26122 [SD controller]", "Version 1.3",
                    "Check SD controller V1.04, Board R03, BL2.0", "Check SD controller V2.08, Board R17, BL2.1",
                    "Update SD controller V2.08, Board R17, BL2.1",
                    "Update SD controller V2.08 succesfully completed."}));
  // The progress lines rise between the image line and the last line.
  std::vector<int> percents;
  for (const auto& text : texts)
    if (text.starts_with("Progress ")) percents.push_back(std::stoi(text.substr(9)));
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 98);
  // No progress bar and no question: standard error is no terminal; a
  // placeholder image is noted there, without touching the report lines.
  EXPECT_EQ(r.err, IsPlaceholderImage(cFW_V2_08) ? cPLACEHOLDER_NOTE_2_08 : "");
  EXPECT_EQ(logger->Stop(), 0);
  EXPECT_EQ(ReadFile(dump), AsHexFile(ImageLines(cFW_V2_08)));
}

// The latency timer of an FTDI adapter, read from sysfs after the port
// opened: at 16 ms the run says once what it costs and how to set it; at
// 1 ms nothing. The port is a link named as the adapter's tty, leading to
// the simulator's terminal.
TEST_F(CliTest, SlowAdapterIsToldOnceWithTheFix) {
  SetInternalMode();
  TFakeSysfs sysfs;
  for (const auto& [sName, sLatency, nTold] :
       {std::tuple{"ttyUSB0", "16", std::size_t{1}}, std::tuple{"ttyUSB1", "1", std::size_t{0}}}) {
    SCOPED_TRACE(sName);
    sysfs.AddUsbAdapter(sName, "0403", "6001", "A1");
    sysfs.SetDriver(sName, "ftdi_sio", sLatency);
    const auto logger = StartLogger(Device(26117, 11, 17));
    ASSERT_FALSE(logger->SlavePath().empty()) << "simulator did not start";
    const fs::path port = FDir / sName;
    fs::create_symlink(logger->SlavePath(), port);
    const TProcessResult r = Run({"update", "--port", port.string(), "--read-info-only"}, cQUICK, &sysfs);
    EXPECT_EQ(r.exit, cEX_INFO_ONLY) << r.err;
    // In internal mode the run names the adapter right after its start.
    const TLines texts = Texts(r.out);
    ASSERT_GE(texts.size(), 2u) << r.out;
    EXPECT_EQ(texts[1], "USB serial adapter: ftdi_sio, 0403:6001, serial A1");
    TLines told;
    for (const auto& text : Texts(r.out))
      if (text.starts_with("The USB serial adapter holds")) told.push_back(text);
    ASSERT_EQ(told.size(), nTold) << r.out;
    if (nTold > 0) {
      EXPECT_NE(told.front().find("for up to 16 ms"), std::string::npos) << told.front();
      EXPECT_NE(told.front().find("echo 1 > /sys/bus/usb-serial/devices/ttyUSB0/latency_timer"), std::string::npos)
          << told.front();
    }
  }
}

struct TFailure {
  const char* name;
  std::optional<sim::TDeviceIdentity> device;  // none: no logger at all
  sim::TFaults faults;
  int iExit;
  std::string sLast;
};
void PrintTo(const TFailure& f, std::ostream* os) { *os << f.name; }

class CliFailureTest : public CliTest, public ::testing::WithParamInterface<TFailure> {};

TEST_P(CliFailureTest, ExitStatusAndText) {
  const TFailure& f = GetParam();
  std::unique_ptr<TSimLauncher> logger;
  std::string sPort = cNO_PORT;
  if (f.device) {
    logger = StartLogger(*f.device, f.faults);
    sPort = logger->SlavePath();
    ASSERT_FALSE(sPort.empty());
  }
  const TProcessResult r = Run({"update", "--port", sPort, "--yes"});
  EXPECT_EQ(r.exit, f.iExit) << r.out << r.err;
  const TLines texts = Texts(r.out);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), Start(sPort));
  std::string sLast = f.sLast;
  if (const auto at = sLast.find("%s"); at != std::string::npos) sLast.replace(at, 2, sPort);
  EXPECT_EQ(texts.back(), sLast);
  // Report and message window carry the same text; it is printed once.
  EXPECT_EQ(Count(texts, sLast), 1u);
}

sim::TFaults AccessFlags(std::uint8_t flags) {
  sim::TFaults faults;
  faults.accessFlags = flags;
  return faults;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CliFailureTest,
    ::testing::Values(
        TFailure{"NoUpdateForTheClass",
                 Device(26122, 3, 3),
                 {},
                 40,
                 "Aborted because no update is available for this logger!"},
        TFailure{"LoggerNotReady", Device(26113, 3, 3), AccessFlags(0x40), 41,
                 "Aborted because the logger is not ready!"},
        TFailure{"PortNotThere", std::nullopt, {}, 10, "Aborted because serial port \"%s\" is not ready!"}),
    [](const auto& param) { return std::string(param.param.name); });

// A port that cannot be opened: the report's last line names it, standard
// error says why, and --json puts the same reason into the result object.
TEST_F(CliTest, WhyThePortIsNotReady) {
  const auto logger = StartLogger(Device(26113, 3, 3));
  ASSERT_FALSE(logger->SlavePath().empty());
  // This test holds the logger's port, as another program would.
  const auto holder = OpenSystemPort(logger->SlavePath(), 9600);
  ASSERT_NE(holder, nullptr);
  // The simulator keeps the terminal open as well, so it may be named too
  // (by process number, in either order).
  const std::string sHolder = "test_cli_e2e \\(process " + std::to_string(::getpid()) + "\\)";
  const std::regex busy(
      "The port is in use by another program \\(Device or resource busy\\)\\. It is held by "
      "(.+ \\(process [0-9]+\\), )?" +
      sHolder + "(, .+ \\(process [0-9]+\\))?\\.");
  struct TCase {
    std::string sPort;
    std::regex reason;
  };
  const std::vector<TCase> cases = {
      {cNO_PORT, std::regex("The port does not exist \\(No such file or directory\\)\\. Check its name and that the "
                            "logger is connected\\.")},
      {"/dev/null", std::regex("This is not a serial port \\(Inappropriate ioctl for device\\)\\.")},
      {logger->SlavePath(), busy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sPort);
    const std::string sFailed = "Aborted because serial port \"" + c.sPort + "\" is not ready!";
    TProcessResult r = Run({"update", "--port", c.sPort, "--yes"});
    EXPECT_EQ(r.exit, cEX_PORT_NOT_READY);
    EXPECT_EQ(Texts(r.out), (TLines{Start(c.sPort), sFailed}));
    const TLines err = Lines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    ASSERT_TRUE(err[0].starts_with("Reason: ")) << r.err;
    const std::string sReason = err[0].substr(8);
    EXPECT_TRUE(std::regex_match(sReason, c.reason)) << sReason;

    r = Run({"update", "--port", c.sPort, "--yes", "--json"});
    EXPECT_EQ(r.exit, cEX_PORT_NOT_READY);
    EXPECT_EQ(r.err, "");
    const TLines lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    const QJsonObject last = QJsonDocument::fromJson(QByteArray::fromStdString(lines.back())).object();
    EXPECT_EQ(last.value("result").toInt(-1), cEX_PORT_NOT_READY);
    EXPECT_EQ(last.value("text").toString().toStdString(), sFailed);
    EXPECT_TRUE(std::regex_match(last.value("reason").toString().toStdString(), c.reason)) << lines.back();
  }
}

// A firmware file whose image could not be sent whole, or that no
// controller would take, is refused when it is loaded: the file, the line
// as an editor numbers it and the reason on standard error, and no run, so
// no port is opened (a run would fail on this port with 10).
TEST_F(CliTest, FirmwareFileThatCannotBeSentWholeIsRefusedAtLoad) {
  SetInternalMode();
  const std::string sHeader =
      "bootloader=2\nbootloader version=0\nclass=26122\nversionH=9\nversionL=1\nplatform=3\nprint=3\ndate=today\n";
  const std::string sData = DataLine(0x1000, 1) + "\n";
  const struct {
    const char* name;
    std::string records;
    std::string reason;
    std::string from = {};  // a header line changed
    std::string to = {};
  } cases[] = {
      {"short.hex", sData + ":10104000000102030405060708090A0B0C0D0E0F28\n:00000001FF\n",
       "line 10 \":1010400000010203040...\" is a data record of 16 bytes"},
      {"address.hex", ":020000040000FA\n" + sData + ":00000001FF\n",
       "line 9 \":020000040000FA\" is an extended address record"},
      {"lower.hex", sData + ":0400000001020304f2\n:00000001FF\n",
       "line 10 \":0400000001020304f2\" is not a valid record: it has lower-case hex digits"},
      {"no-lines.hex", "", "it holds no HEX lines"},
      {"no-end.hex", sData, "line 9 \":4010000001010101010...\" is the last line but not the end-of-file record"},
      {"equals.hex", sData + sData.substr(0, 20) + "=" + sData.substr(21) + ":00000001FF\n",
       "line 10 \":4010000001010101010...\" is not a valid record"},
      {"overlap.hex", sData + DataLine(0x1020, 2) + "\n:00000001FF\n",
       "line 10 \":4010200002020202020...\" at address 1020 overlaps the record of line 9"},
      {"range.hex", "", "'65547' is outside -32768 to 65535 (line 6, platform)", "platform=3", "platform=65547"},
      {"generation.hex", sData + ":00000001FF\n",
       "the image is for boot loader generation 3; only images for generation 2 can be sent (line 1, bootloader)",
       "bootloader=2", "bootloader=3"},
  };
  for (const auto& c : cases) {
    const fs::path file = FDir / c.name;
    std::string header = sHeader;
    if (!c.from.empty()) header.replace(header.find(c.from), c.from.size(), c.to);
    std::ofstream(file) << header << c.records;
    const TProcessResult r = Run({"update", "--port", cNO_PORT, "--file", file.string()});
    EXPECT_EQ(r.exit, 1) << c.name << ": " << r.out;
    EXPECT_EQ(r.out, "") << "no run starts";
    // Appended, not "'" + ...: GCC 12 at -O3 warns of an overlapping copy there.
    std::string sQuoted = "'";
    sQuoted += file.string();
    sQuoted += '\'';
    EXPECT_NE(r.err.find(sQuoted), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
}

TEST_F(CliTest, JsonLinesParseBack) {
  SetInternalMode();
  const auto logger = StartLogger(Device(26113, 3, 3));
  ASSERT_FALSE(logger->SlavePath().empty());
  const TProcessResult r = Run({"update", "--port", logger->SlavePath(), "--read-info-only", "--json"});
  EXPECT_EQ(r.exit, cEX_INFO_ONLY) << r.err;

  std::vector<QJsonObject> objects;
  for (const auto& line : Lines(r.out)) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
    ASSERT_TRUE(doc.isObject()) << line;
    objects.push_back(doc.object());
  }
  ASSERT_GE(objects.size(), 3u);
  for (const auto& o : objects)
    EXPECT_TRUE(std::regex_match(o.value("time").toString().toStdString(), std::regex("\\d\\d-\\d\\d-\\d\\d")));

  // The start, one object for each notification, the result.
  EXPECT_EQ(objects.front().value("port").toString().toStdString(), logger->SlavePath());
  EXPECT_EQ(objects.front().value("text").toString().toStdString(), Start(logger->SlavePath()));
  std::vector<std::pair<int, int>> notes;
  for (std::size_t i = 1; i + 1 < objects.size(); ++i)
    notes.emplace_back(objects[i].value("kind").toInt(-1), objects[i].value("payload").toInt(-1));
  EXPECT_EQ(notes, (std::vector<std::pair<int, int>>{{20, 26113},
                                                     {21, cLOGGER_VERSION},
                                                     {22, 3},
                                                     {23, 3},
                                                     {25, 26122},
                                                     {21, cSD_VERSION},
                                                     {27, 1},
                                                     {10, cEX_INFO_ONLY}}));
  EXPECT_EQ(objects[1].value("text").toString(), QStringLiteral("Class 26113 [VL-M113]"));
  const QJsonObject& last = objects.back();
  EXPECT_EQ(last.value("result").toInt(-1), cEX_INFO_ONLY);
  EXPECT_EQ(last.value("exit").toInt(-1), cEX_INFO_ONLY);
  EXPECT_EQ(last.value("text").toString(), QStringLiteral("Only read update info!"));
  EXPECT_FALSE(last.contains("reason")) << "the port was fine";
}

// The JSON object of the image announcement says whether the image is a
// placeholder; no other object carries the field. The begin request is
// refused, so the run ends right after the announcement.
TEST_F(CliTest, JsonMarksAPlaceholderImage) {
  sim::TFaults faults;
  faults.beginStatus = 5;
  const auto logger = StartLogger(Device(26113, 11, 17), faults);
  ASSERT_FALSE(logger->SlavePath().empty());
  const TProcessResult r = Run({"update", "--port", logger->SlavePath(), "--yes", "--json"});
  EXPECT_EQ(r.exit, cEX_WRONG_ANSWER) << r.err;
  const bool bPlaceholder = IsPlaceholderImage(cFW_V2_08);
  EXPECT_EQ(r.err, bPlaceholder ? cPLACEHOLDER_NOTE_2_08 : "");
  int nMarked = 0;
  for (const auto& line : Lines(r.out)) {
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (!o.contains(QStringLiteral("placeholder"))) continue;
    ++nMarked;
    EXPECT_EQ(o.value("kind").toInt(-1), 26) << line;
    EXPECT_EQ(o.value("placeholder"), QJsonValue(bPlaceholder)) << line;
  }
  EXPECT_EQ(nMarked, 1) << r.out;
}

// Options of internal mode stop the program unless the value "intern"
// equals the service code, before anything is opened.
TEST_F(CliTest, InternalModeOptionsRefusedOutsideIt) {
  const std::vector<std::vector<std::string>> commands = {
      {"update", "--port", cNO_PORT, "--yes", "--file", "image.hex"},
      {"update", "--port", cNO_PORT, "--yes", "--read-info-only"},
      {"update", "--port", cNO_PORT, "--yes", "--no-class-check"},
      {"firmware", "--file", "image.hex"},
  };
  const std::vector<std::optional<std::string>> values = {std::nullopt, std::to_string((ServiceCode() + 1) % 10000),
                                                          "service"};
  for (const auto& value : values) {
    if (value) SetIntern(*value);
    for (const auto& args : commands) {
      const TProcessResult r = Run(args);
      const std::string option = args[args.size() - (args.back() == "image.hex" ? 2 : 1)];
      EXPECT_EQ(r.exit, 2) << option << " with intern=" << value.value_or("(none)");
      EXPECT_EQ(r.out, "") << option;
      EXPECT_NE(r.err.find(option + " acts only in internal mode"), std::string::npos) << r.err;
    }
  }
}

TEST_F(CliTest, InternalModeRunsWithoutQuestion) {
  SetInternalMode();
  // No terminal and no --yes: in internal mode "Update" asks nothing ...
  TProcessResult r = Run({"update", "--port", cNO_PORT, "--no-class-check"});
  EXPECT_EQ(r.exit, cEX_PORT_NOT_READY) << r.err;
  EXPECT_EQ(Texts(r.out).front(), Start(cNO_PORT));
  // ... unless the update clears the memory.
  r = Run({"update", "--port", cNO_PORT, "--clears-memory"});
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.out, "");
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The message names the file once, then the reason; with --json the same
// message comes as the result object, whose result is null: no run was made.
TEST_F(CliTest, FirmwareFileThatCannotBeUsedIsRefused) {
  SetInternalMode();
  const fs::path badHeader = FDir / "bad.hex";
  std::ofstream(badHeader) << "bootloader=2\nbootloader version=1\nclass=SD\n";
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {FDir / "missing.hex", "the file does not exist"},
      {badHeader, "'SD' is not a valid integer value (line 3, class)"},
      {FDir, "it is a folder"},
  };
  for (const auto& [file, reason] : cases) {
    const std::string sMessage = "Cannot use the firmware file '" + file.string() + "': " + reason;
    TProcessResult r = Run({"update", "--port", cNO_PORT, "--file", file.string()});
    EXPECT_EQ(r.exit, 1) << file;
    EXPECT_EQ(r.out, "") << "no run starts";
    EXPECT_EQ(r.err, "vortel-fwupdate-cli: " + sMessage + "\n");
    EXPECT_EQ(Occurrences(r.err, file.string()), 1u) << r.err;

    r = Run({"update", "--port", cNO_PORT, "--file", file.string(), "--json"});
    EXPECT_EQ(r.exit, 1) << file;
    const TLines out = Lines(r.out);
    ASSERT_EQ(out.size(), 1u) << r.out;
    const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(out[0])).object();
    EXPECT_EQ(result.keys(), (QStringList{"exit", "result", "text", "time"})) << out[0];
    EXPECT_TRUE(result.value("result").isNull()) << out[0];
    EXPECT_EQ(result.value("exit").toInt(-1), 1);
    EXPECT_EQ(result.value("text").toString().toStdString(), sMessage);
  }
}

// The whole program on a command line it cannot use: status 2, the message
// and the help to read on standard error. What the parser refuses, case by
// case, is tested in-process (CliOptions.UsageErrors).
TEST_F(CliTest, UsageErrors) {
  TFakeSysfs twoPorts;
  twoPorts.AddUsbTty("ttyUSB97");
  twoPorts.AddUsbTty("ttyACM97");
  struct TUsage {
    std::vector<std::string> args;
    const TFakeSysfs* pSysfs;
    std::string sMessage;
    std::string sHelp;  // the help the hint names
  };
  const std::string sUpdate = "update --help";
  const std::vector<TUsage> cases = {
      {{"update", "--port", cNO_PORT}, nullptr, "no terminal to answer it", sUpdate},
      {{"update", "--port", cNO_PORT, "--clears-memory"}, nullptr, "no terminal to answer it", sUpdate},
      {{"update", "--port", cNO_PORT, "--yes", "--bogus"}, nullptr, "Unknown option 'bogus'", sUpdate},
      {{"update", "--yes"}, &twoPorts, "(/dev/ttyACM97, /dev/ttyUSB97); choose one with --port", sUpdate},
      {{"update", "--yes"}, nullptr, "No serial port is listed", sUpdate},
      {{"--bogus", "update"}, nullptr, "Unknown option 'bogus'", "--help"},
  };
  for (const auto& c : cases) {
    const TProcessResult r = Run(c.args, cQUICK, c.pSysfs);
    std::string sArgs;
    for (const auto& a : c.args) sArgs += "'" + a + "' ";
    EXPECT_EQ(r.exit, 2) << sArgs;
    EXPECT_EQ(r.out, "") << sArgs;
    EXPECT_NE(r.err.find(c.sMessage), std::string::npos) << sArgs << "\n" << r.err;
    EXPECT_TRUE(r.err.ends_with("\nTry 'vortel-fwupdate-cli " + c.sHelp + "'.\n")) << sArgs << "\n" << r.err;
  }
}

TEST_F(CliTest, PortList) {
  TFakeSysfs sysfs;
  sysfs.AddUsbTty("ttyUSB97");
  sysfs.AddPlatformTty("ttyS0");
  TProcessResult r = Run({"ports"}, cQUICK, &sysfs);
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, "/dev/ttyUSB97\n");
  // The only port listed is the one an update uses.
  r = Run({"update", "--yes"}, cQUICK, &sysfs);
  EXPECT_EQ(r.exit, cEX_PORT_NOT_READY);
  EXPECT_EQ(Texts(r.out).front(), Start("/dev/ttyUSB97"));

  sysfs.AddUsbTty("ttyACM97", "usb2");
  r = Run({"ports"}, cQUICK, &sysfs);
  EXPECT_EQ(r.out, "/dev/ttyACM97\n/dev/ttyUSB97\n");
}

// Each port with its adapter where known: driver, vendor:product, serial
// number, latency timer; in JSON with null for what is not known.
TEST_F(CliTest, PortListNamesTheAdapters) {
  TFakeSysfs sysfs;
  sysfs.AddUsbAdapter("ttyUSB0", "0403", "6001", "A1");
  sysfs.SetDriver("ttyUSB0", "ftdi_sio", "16");
  sysfs.AddUsbAdapter("ttyACM0", "0c0d", "0e0f", "");
  sysfs.SetDriver("ttyACM0", "cdc_acm");
  sysfs.AddUsbTty("ttyUSB9");
  TProcessResult r = Run({"ports"}, cQUICK, &sysfs);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out,
            "/dev/ttyACM0  cdc_acm 0c0d:0e0f\n"
            "/dev/ttyUSB0  ftdi_sio 0403:6001 serial A1 latency 16 ms\n"
            "/dev/ttyUSB9\n");
  r = Run({"ports", "--json"}, cQUICK, &sysfs);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"driver\":\"cdc_acm\",\"latency_ms\":null,\"port\":\"/dev/ttyACM0\",\"usb_id\":\"0c0d:0e0f\","
            "\"usb_serial\":null}\n"
            "{\"driver\":\"ftdi_sio\",\"latency_ms\":16,\"port\":\"/dev/ttyUSB0\",\"usb_id\":\"0403:6001\","
            "\"usb_serial\":\"A1\"}\n"
            "{\"driver\":null,\"latency_ms\":null,\"port\":\"/dev/ttyUSB9\",\"usb_id\":null,\"usb_serial\":null}\n");
}

// The question on a terminal: its lines, then y/yes/n/no in either case.
TEST_F(CliTest, QuestionOnTheTerminal) {
  struct TAnswer {
    bool bInternal;
    std::vector<std::string> extra;
    std::string typed;
    int iExit;
    TLines question;
  };
  const TLines save = {"Do you save your measurements ?", "Do you really continue without saving ?"};
  const TLines clears = {"This update clears all measurements!", "Do you really continue ?"};
  const std::vector<TAnswer> cases = {
      {false, {}, "n\n", 1, save},
      {false, {}, "maybe\nYES\n", cEX_PORT_NOT_READY, save},
      {false, {}, "", 1, save},  // no answer at all
      {true, {"--clears-memory"}, "No\n", 1, clears},
      {false, {"--clears-memory"}, "y\n", cEX_PORT_NOT_READY, clears},
  };
  for (const auto& c : cases) {
    if (c.bInternal) {
      SetInternalMode();
    } else {
      fs::remove_all(FDir / "config");
    }
    TProcessSetup setup = Setup({"update", "--port", cNO_PORT});
    setup.args.insert(setup.args.end(), c.extra.begin(), c.extra.end());
    setup.typed = c.typed;
    if (c.typed.empty()) setup.typed = std::string(1, '\x04');  // end of input
    TProcess cli(VORTEL_FWUPDATE_CLI, setup);
    const TProcessResult r = cli.Finish(cQUICK);
    EXPECT_EQ(r.exit, c.iExit) << c.typed << r.err;
    const TLines err = Lines(r.err);
    ASSERT_GE(err.size(), 2u) << r.err;
    EXPECT_EQ(TLines(err.begin(), err.begin() + 2), c.question);
    // A declined question leaves no trace.
    if (c.iExit == 1) {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(Texts(r.out).front(), Start(cNO_PORT));
    }
  }
}

// When no repeat is left the last line says so, after the report line of
// the failure, for both kinds of repeat.
TEST_F(CliTest, SilentLoggerEndsWhenTheRepeatsRunOut) {
  sim::TFaults faults;
  faults.silentAfterFrame = 1;
  auto logger = StartLogger(Device(26113, 3, 3), faults);
  ASSERT_FALSE(logger->SlavePath().empty());
  TProcessResult r = Run({"update", "--port", logger->SlavePath(), "--yes", "--max-repeats", "1"}, 60s);
  EXPECT_EQ(r.exit, cEX_NO_ANSWER) << r.err;
  const std::string sRepeat = "Repeat update because communication error!";
  EXPECT_EQ(Texts(r.out),
            (TLines{Start(logger->SlavePath()), "Class 26113 [VL-M113]", "Version 1.5", sRepeat,
                    Start(logger->SlavePath()), sRepeat, "The repeats ran out after 1: the logger did not answer."}));

  // The first data line refused every time: no repeat allowed.
  const std::string sFirstAddress = ImageLines(cFW_V2_08).front().substr(3, 4);
  sim::TFaults refusing;
  refusing.refuseSendAt = static_cast<std::uint16_t>(std::stoul(sFirstAddress, nullptr, 16));
  logger = StartLogger(Device(26117, 11, 17), refusing);
  ASSERT_FALSE(logger->SlavePath().empty());
  r = Run({"update", "--port", logger->SlavePath(), "--yes", "--max-repeats", "0"}, 60s);
  EXPECT_EQ(r.exit, cEX_PROGRAMMING) << r.err;
  const TLines texts = Texts(r.out);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(TLines(texts.end() - 2, texts.end()),
            (TLines{"Repeat because programming error!",
                    "The repeats ran out after 0: a line could not be programmed."}));
}

// A technician swaps the logger that stopped answering: the port (here a
// link) leads to another logger when the run is repeated. The update ends
// with a status of its own, says so, writes nothing to the newcomer, and the
// record keeps the first logger with that status.
TEST_F(CliTest, AnotherLoggerAtTheRepeatIsNotUpdated) {
  sim::TFaults faults;
  faults.silentAfterFrame = 500;  // some 13 lines are written by then
  const auto first = StartLogger(Device(26117, 11, 17), faults, {"--dump", (FDir / "first.hex").string()});
  const auto second = StartLogger(Device(26113, 3, 3), {}, {"--dump", (FDir / "second.hex").string()});
  ASSERT_FALSE(first->SlavePath().empty());
  ASSERT_FALSE(second->SlavePath().empty());
  const fs::path link = FDir / "port";
  fs::create_symlink(first->SlavePath(), link);
  const fs::path record = FDir / "record.jsonl";

  TProcess cli(VORTEL_FWUPDATE_CLI,
               Setup({"update", "--port", link.string(), "--yes", "--json", "--record", record.string()}));
  ASSERT_TRUE(cli.WaitForOut("Repeat update because communication error!", 30s));
  // Re-pointed in one step, as a new device node takes the old one's name.
  fs::create_symlink(second->SlavePath(), FDir / "port.new");
  fs::rename(FDir / "port.new", link);
  const TProcessResult r = cli.Finish(30s);
  EXPECT_EQ(r.exit, cEX_OTHER_LOGGER) << r.err;

  const std::string sText = "Aborted because another logger answered: the first logger was not updated!";
  const TLines lines = Lines(r.out);
  ASSERT_GE(lines.size(), 4u);
  std::vector<std::pair<int, int>> repeatNotes;
  for (auto it = lines.end() - 4; it != lines.end() - 1; ++it) {
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(*it)).object();
    repeatNotes.emplace_back(o.value("kind").toInt(-1), o.value("payload").toInt(-1));
  }
  EXPECT_EQ(repeatNotes, (std::vector<std::pair<int, int>>{{cMSG_CLASS, 26113},
                                                           {cMSG_VERSION, cLOGGER_VERSION},
                                                           {cMSG_RESULT, cEX_OTHER_LOGGER}}));
  const QJsonObject last = QJsonDocument::fromJson(QByteArray::fromStdString(lines.back())).object();
  EXPECT_EQ(last.value("result").toInt(-1), cEX_OTHER_LOGGER);
  EXPECT_EQ(last.value("exit").toInt(-1), cEX_OTHER_LOGGER);
  EXPECT_EQ(last.value("text").toString().toStdString(), sText);

  const QJsonObject line = QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(record))).object();
  EXPECT_EQ(line.value("result").toInt(-1), cEX_OTHER_LOGGER);
  EXPECT_EQ(line.value("text").toString().toStdString(), sText);
  EXPECT_EQ(line.value("logger_class").toInt(-1), 26117) << "the logger the update was for";
  EXPECT_EQ(line.value("platform").toInt(-1), 11);
  EXPECT_EQ(line.value("repeats").toInt(-1), 1);

  EXPECT_EQ(second->Stop(), 0);
  EXPECT_EQ(ReadFile(FDir / "second.hex"), std::string(cHEX_END_OF_FILE) + "\r\n") << "written to the newcomer";
  EXPECT_EQ(first->Stop(), 0);
  EXPECT_NE(ReadFile(FDir / "first.hex"), AsHexFile(ImageLines(cFW_V2_08)));
}

// A script (no terminal on standard input) does not wait for ever on a
// logger that never answers: without --max-repeats it gets 3 repeats.
TEST_F(CliTest, WithoutTerminalTheRepeatsAreBounded) {
  sim::TFaults faults;
  faults.silentAfterFrame = 0;
  const auto logger = StartLogger(Device(26113, 3, 3), faults);
  ASSERT_FALSE(logger->SlavePath().empty());
  const TProcessResult r = Run({"update", "--port", logger->SlavePath(), "--yes"}, 60s);
  EXPECT_EQ(r.exit, cEX_NO_ANSWER) << r.err;
  const TLines texts = Texts(r.out);
  EXPECT_EQ(Count(texts, Start(logger->SlavePath())), 4u);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "The repeats ran out after 3: the logger did not answer.");
}

// Requests to stop during the pause after the logger's identity. The first
// of either kind cancels the run at its next frame; a Ctrl+C after it ends
// the program at once, while a request to terminate never does: a service
// manager may send one to every process, and the update must still end
// with its last line.
TEST_F(CliTest, StopRequests) {
  struct TCase {
    std::vector<int> sent;
    int iExit;
    const char* pNotice;
  };
  const std::vector<TCase> cases = {
      {{SIGINT}, cEX_CANCELLED, "Cancelling: the run ends at its next frame. Press Ctrl+C again"},
      {{SIGINT, SIGINT}, 130, "Cancelling: "},
      {{SIGTERM, SIGTERM}, cEX_CANCELLED, "Cancelling (asked to terminate): the run ends at its next frame."},
      {{SIGTERM, SIGINT}, 130, "Cancelling (asked to terminate): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pNotice + std::to_string(c.sent.size()));
    const auto logger = StartLogger(Device(26113, 3, 3));
    ASSERT_FALSE(logger->SlavePath().empty());
    TProcess cli(VORTEL_FWUPDATE_CLI, Setup({"update", "--port", logger->SlavePath(), "--yes"}));
    ASSERT_TRUE(cli.WaitForOut("Version 1.5", cQUICK));
    cli.Signal(c.sent.front());
    ASSERT_TRUE(cli.WaitForErr(c.pNotice, cQUICK));
    for (std::size_t i = 1; i < c.sent.size(); ++i) cli.Signal(c.sent[i]);
    const TProcessResult r = cli.Finish(cQUICK);
    EXPECT_EQ(r.exit, c.iExit) << r.err;
    const TLines texts = Texts(r.out);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(Count(texts, "Process cancelled!"), c.iExit == cEX_CANCELLED ? 1u : 0u);
    if (c.iExit == cEX_CANCELLED) {
      EXPECT_EQ(texts.back(), "Process cancelled!");
    }
  }
}

// A request to terminate in the middle of the image (kill, systemctl stop,
// a shutdown) ends the run as Ctrl+C does: at its next frame, with its last
// line, its JSON result and its record line.
TEST_F(CliTest, TerminateMidImageEndsWithTheLastLineAndTheRecord) {
  const auto logger = StartLogger(Device(26117, 11, 17));
  ASSERT_FALSE(logger->SlavePath().empty());
  const fs::path record = FDir / "record.jsonl";
  TProcess cli(VORTEL_FWUPDATE_CLI,
               Setup({"update", "--port", logger->SlavePath(), "--yes", "--json", "--record", record.string()}));
  ASSERT_TRUE(cli.WaitForOut("\"Progress 1%\"", cQUICK));
  cli.Signal(SIGTERM);
  const TProcessResult r = cli.Finish(cQUICK);
  EXPECT_EQ(r.exit, cEX_CANCELLED) << r.err;
  const TLines lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  const QJsonObject last = QJsonDocument::fromJson(QByteArray::fromStdString(lines.back())).object();
  EXPECT_EQ(last.value("exit").toInt(-1), cEX_CANCELLED) << lines.back();
  EXPECT_EQ(last.value("text").toString(), QStringLiteral("Process cancelled!"));
  const TLines recorded = Lines(ReadFile(record));
  ASSERT_EQ(recorded.size(), 1u);
  const QJsonObject line = QJsonDocument::fromJson(QByteArray::fromStdString(recorded[0])).object();
  EXPECT_EQ(line.value("result").toInt(-1), cEX_CANCELLED) << recorded[0];
  EXPECT_EQ(line.value("text").toString(), QStringLiteral("Process cancelled!"));
  EXPECT_EQ(line.value("image").toString(), QStringLiteral("2.08"));
}

// A record line that cannot be written (the file has reached the size the
// system allows, as a full disk refuses it) shows in the exit status, which
// goes before the update's own, and in the last line; the update's own
// status stays in the JSON result.
TEST_F(CliTest, ARecordLineThatCannotBeWrittenShowsInTheExitStatus) {
  struct TCase {
    sim::TDeviceIdentity device;
    bool bJson;
    std::string sRunText;
  };
  const std::vector<TCase> cases = {
      {Device(26117, 11, 17), false, "Update SD controller V2.08 succesfully completed."},
      {Device(26122, 3, 3), true, "Aborted because no update is available for this logger!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sRunText);
    const auto logger = StartLogger(c.device);
    ASSERT_FALSE(logger->SlavePath().empty());
    const fs::path record = FDir / "full.jsonl";
    const std::string sBefore = "{\"port\":\"earlier\"}\n";
    std::ofstream(record, std::ios::trunc) << sBefore;
    std::vector<std::string> args = {"update", "--port", logger->SlavePath(), "--yes", "--record", record.string()};
    if (c.bJson) args.push_back("--json");
    TProcess cli(VORTEL_FWUPDATE_CLI, Setup(args));
    // Not a byte more than the file holds.
    const rlimit limit{sBefore.size(), sBefore.size()};
    ASSERT_EQ(::prlimit(cli.Pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    const TProcessResult r = cli.Finish(60s);
    EXPECT_EQ(r.exit, 4) << r.err;
    EXPECT_EQ(ReadFile(record), sBefore);
    const std::string sLost = "The record line could not be written to '" + record.string() + "': File too large.";
    const TLines lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2u);
    if (c.bJson) {
      const QJsonObject last = QJsonDocument::fromJson(QByteArray::fromStdString(lines.back())).object();
      EXPECT_EQ(last.value("exit").toInt(-1), 4) << lines.back();
      EXPECT_EQ(last.value("result").toInt(-1), cEX_NO_UPDATE);
      EXPECT_EQ(last.value("text").toString().toStdString(), c.sRunText);
      EXPECT_EQ(last.value("record_error").toString(), QStringLiteral("File too large"));
    } else {
      const TLines texts = Texts(r.out);
      EXPECT_EQ(TLines(texts.end() - 2, texts.end()), (TLines{c.sRunText, sLost}));
    }
  }
}

// The reader of standard output goes away during the programming, as with
// "| head": the update goes on to its end, unseen, with its usual status.
TEST_F(CliTest, UpdateCompletesWhenItsOutputPipeCloses) {
  const fs::path dump = FDir / "flash.hex";
  const auto logger = StartLogger(Device(26117, 11, 17), {}, {"--dump", dump.string()});
  ASSERT_FALSE(logger->SlavePath().empty());
  TProcess cli(VORTEL_FWUPDATE_CLI, Setup({"update", "--port", logger->SlavePath(), "--yes"}));
  ASSERT_TRUE(cli.WaitForOut("Progress 1%", cQUICK));
  cli.CloseOut();
  const TProcessResult r = cli.Finish(60s);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.err, IsPlaceholderImage(cFW_V2_08) ? cPLACEHOLDER_NOTE_2_08 : "");
  EXPECT_EQ(logger->Stop(), 0);
  EXPECT_TRUE(ReadFile(dump) == AsHexFile(ImageLines(cFW_V2_08))) << "the flash is not the image";
}

// The terminal the update runs in is closed during the programming
// (SIGHUP, then every write fails): the update goes on to its end.
TEST_F(CliTest, UpdateCompletesWhenItsTerminalHangsUp) {
  const fs::path dump = FDir / "flash.hex";
  const auto logger = StartLogger(Device(26117, 11, 17), {}, {"--dump", dump.string()});
  ASSERT_FALSE(logger->SlavePath().empty());
  TProcessSetup setup = Setup({"update", "--port", logger->SlavePath(), "--yes"});
  setup.bOnTerminal = true;
  TProcess cli(VORTEL_FWUPDATE_CLI, setup);
  ASSERT_TRUE(cli.WaitForOut("Progress 1%", cQUICK));
  // The progress bar was on the terminal too.
  ASSERT_TRUE(cli.WaitForOut("line ", cQUICK));
  cli.HangUp();
  const TProcessResult r = cli.Finish(60s);
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(logger->Stop(), 0);
  EXPECT_TRUE(ReadFile(dump) == AsHexFile(ImageLines(cFW_V2_08))) << "the flash is not the image";
}

// Settings that are no regular file, a FIFO above all, are not read: the
// program starts at once, in normal mode.
TEST_F(CliTest, SettingsThatAreNoFileMeanNormalMode) {
  const fs::path settings = FDir / "config" / "Tervolin" / "Kvo.conf";
  fs::create_directories(settings.parent_path());
  ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
  TProcessResult r = Run({"update", "--port", cNO_PORT, "--yes", "--read-info-only"}, 10s);
  EXPECT_EQ(r.exit, 2) << "normal mode refuses it";
  EXPECT_NE(r.err.find("--read-info-only acts only in internal mode"), std::string::npos) << r.err;
  r = Run({"update", "--port", cNO_PORT, "--yes"}, 10s);
  EXPECT_EQ(r.exit, cEX_PORT_NOT_READY) << r.err;

  // A regular file of the same content is read.
  fs::remove(settings);
  SetInternalMode();
  r = Run({"update", "--port", cNO_PORT, "--read-info-only"}, 10s);
  EXPECT_EQ(r.exit, cEX_PORT_NOT_READY) << r.err;
}

// The first control character a terminal would act on in text (a line end
// excepted), as its offset; none when there is none.
std::optional<std::size_t> RawControlAt(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool bC1 = c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    if ((c < 0x20 && c != '\n') || c == 0x7F || bC1) return i;
  }
  return std::nullopt;
}

// Names and a header that carry escape sequences (retitle the terminal,
// clear it, a C1 CSI) reach standard output and error escaped, whichever
// message or line shows them.
TEST_F(CliTest, TextFromOutsideReachesTheTerminalEscaped) {
  SetInternalMode();
  const std::string sHostile =
      "\x1b]0;owned\x07\x1b[2J\xc2\x9b"
      "1m";
  const std::string sShown = "\\x1B]0;owned\\x07\\x1B[2J\\u009B1m";
  const fs::path header = FDir / "header.hex";
  std::ofstream(header) << "bootloader=2\nbootloader version=0\nclass=26122\nversionH=9\nversionL=1\n"
                           "platform=3\nprint=3\ndate="
                        << sHostile << "\n";
  const std::string sFile = (FDir / ("image" + sHostile + ".hex")).string();
  const std::string sPort = std::string(cNO_PORT) + sHostile;
  const std::vector<std::vector<std::string>> commands = {
      {"firmware", "--file", header.string()},
      {"firmware", "--file", sFile},
      {"update", "--port", cNO_PORT, "--file", sFile},
      {"update", "--port", sPort},
      {"update", "--port", sPort, "--port", sPort + "2"},
      {"update", "--port", sPort, "--port", sPort},
  };
  for (const auto& args : commands) {
    std::string sArgs;
    for (const auto& a : args) sArgs += cli::Printable(a) + " ";
    const TProcessResult r = Run(args);
    ASSERT_TRUE(r.exit) << sArgs;
    EXPECT_FALSE(RawControlAt(r.out)) << sArgs << "\n" << cli::Printable(r.out);
    EXPECT_FALSE(RawControlAt(r.err)) << sArgs << "\n" << cli::Printable(r.err);
    EXPECT_NE((r.out + r.err).find(sShown), std::string::npos) << "shown, not dropped: " << sArgs;
  }
}

TEST_F(CliTest, FirmwareOverview) {
  TProcessResult r = Run({"firmware"});
  EXPECT_EQ(r.exit, 0);
  TLines lines = Lines(r.out);
  // Placeholder images are noted under the table.
  const bool bPlaceholders = IsPlaceholderImage(cFW_V2_08) && IsPlaceholderImage(cFW_V1_04);
  if (bPlaceholders) {
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[3],
              "Note: the built-in images 2.08 and 1.04 are placeholders, fixed patterns and not firmware: "
              "never send them to a real controller.");
    lines.pop_back();
  }
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_TRUE(lines[0].starts_with("Firmware       Version  Platform  ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("SD controller  2.08     PF-05 core, RM-A radio  Board R17  ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("SD controller  1.04     PF-03 core              Board R03  ")) << lines[2];
  EXPECT_TRUE(lines[1].ends_with("  2.1"));
  EXPECT_TRUE(lines[2].ends_with("  2.0"));

  // A file's header comes first; its boot loader generation 3 prints as is.
  SetInternalMode();
  r = Run({"firmware", "--file", std::string(VORTEL_FIRMWARE_DATA) + "/small_image.hex"});
  EXPECT_EQ(r.exit, 0) << r.err;
  lines = Lines(r.out);
  ASSERT_EQ(lines.size(), bPlaceholders ? 5u : 4u) << r.out;
  EXPECT_TRUE(lines[1].starts_with("SD controller  3.05     PF-generic              Board R40  say")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with("  3.7")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("SD controller  2.08")) << lines[2];

  const std::string sMissing = (FDir / "missing.hex").string();
  r = Run({"firmware", "--file", sMissing});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.err, "vortel-fwupdate-cli: Cannot read the header of the firmware file '" + sMissing +
                       "': the file does not exist\n");
}

}  // namespace
}  // namespace vortel::test
