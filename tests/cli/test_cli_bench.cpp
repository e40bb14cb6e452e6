// vortel-fwupdate-cli as a service bench, end to end: several loggers at
// once, station mode on a fake sysfs tree whose ports lead to simulated
// loggers, and the record. Every run gets its own settings folder and sysfs
// tree.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "support/process.h"
#include "support/fake_sysfs.h"
#include "firmware/uFWVersions.h"
#include "link/uNotifications.h"
#include "support/sim_launcher.h"
#include "support/update_cases.h"

namespace vortel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TLines = std::vector<std::string>;

constexpr auto cQUICK = 20s;
constexpr auto cFULL = 90s;  // a full update of each logger at once
const std::string cDONE = "Update SD controller V2.08 succesfully completed.";
const std::string cNO_UPDATE = "Aborted because no update is available for this logger!";
const std::string cREPEAT = "Repeat update because communication error!";
// Scans of the port list after a change until the station has surely seen
// it: the first may have begun before the change.
constexpr std::size_t cSCANS_TO_SEE = 2;
// The last text of an update whose one repeat ran out.
const std::string cRAN_OUT = "The repeats ran out after 1: the logger did not answer.";

TLines Lines(const std::string& text) {
  TLines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One JSON object per line; a line that is none fails the test.
std::vector<QJsonObject> Objects(const std::string& text) {
  std::vector<QJsonObject> objects;
  for (const auto& line : Lines(text)) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
      ADD_FAILURE() << "not a JSON object: " << line;
      continue;
    }
    objects.push_back(doc.object());
  }
  return objects;
}

std::string Str(const QJsonObject& o, const char* key) {
  return o.value(QLatin1String(key)).toString().toStdString();
}
int Int(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toInt(-1); }

// Waits until the file has n lines.
bool WaitForLines(const fs::path& file, std::size_t n, std::chrono::milliseconds maxWait) {
  const auto deadline = std::chrono::steady_clock::now() + maxWait;
  while (Lines(ReadFile(file)).size() < n) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// The record's lines by port.
std::map<std::string, QJsonObject> RecordByPort(const fs::path& file) {
  std::map<std::string, QJsonObject> byPort;
  for (const auto& o : Objects(ReadFile(file))) byPort[Str(o, "port")] = o;
  return byPort;
}

std::unique_ptr<TSimLauncher> StartLogger(const sim::TDeviceIdentity& device, const sim::TFaults& faults = {},
                                          const std::vector<std::string>& extra = {}) {
  return std::make_unique<TSimLauncher>(device, faults, extra);
}

sim::TFaults Silent() {
  sim::TFaults faults;
  faults.silentAfterFrame = 1;
  return faults;
}

class BenchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vortel-bench-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    FDir = pattern;
    fs::create_directories(FDir / "map");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }

  TProcessSetup Setup(std::vector<std::string> args) const {
    TProcessSetup setup;
    setup.args = std::move(args);
    setup.env = {{"XDG_CONFIG_HOME", (FDir / "config").string()},
                 {"VORTEL_SYSFS_ROOT", FSysfs.Root().string()},
                 {"VORTEL_PORT_MAP", (FDir / "map").string()}};
    return setup;
  }
  TProcessResult Run(std::vector<std::string> args, std::chrono::milliseconds maxWait = cQUICK) const {
    return RunProcess(VORTEL_FWUPDATE_CLI, Setup(std::move(args)), maxWait);
  }
  // A USB port in the fake tree whose name leads to the terminal.
  void Plug(const std::string& name, const std::string& sTerminal) {
    fs::remove(FDir / "map" / name);
    fs::create_symlink(sTerminal, FDir / "map" / name);
    FSysfs.AddUsbAdapter(name, "1a2b", "00f0", "SN-" + name);
  }

  // The logger is unplugged: gone from the port list, its terminal closed.
  void Unplug(const std::string& name, std::unique_ptr<TSimLauncher>& logger) {
    FSysfs.Remove(name);
    logger->Signal(SIGKILL);
    logger->Wait();
    logger.reset();
  }

  fs::path FDir;
  TFakeSysfs FSysfs;
};

// The processes a process has started and not yet reaped.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child = 0; in >> child;) children.push_back(child);
  }
  return children;
}

std::size_t OpenFds(pid_t pid) {
  std::error_code ec;
  const fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "fd", ec);
  return ec ? 0 : static_cast<std::size_t>(std::distance(begin(it), end(it)));
}

// Waits until the process has no children and no more descriptors open than
// nFds; false when that did not come in time.
bool SettlesBack(pid_t pid, std::size_t nFds, std::chrono::milliseconds maxWait) {
  const auto deadline = std::chrono::steady_clock::now() + maxWait;
  while (!ChildrenOf(pid).empty() || OpenFds(pid) > nFds) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Three loggers at once: one completes, one of the SD controller's own class
// has no update, one stays silent through its one repeat.
TEST_F(BenchTest, ThreeLoggersAtOnce) {
  const fs::path dump = FDir / "flash.hex";
  const auto good = StartLogger(Device(26117, 11, 17), {}, {"--dump", dump.string()});
  const auto sd = StartLogger(Device(26122, 3, 3));
  const auto silent = StartLogger(Device(26113, 3, 3), Silent());
  const std::string sGood = good->SlavePath();
  const std::string sSd = sd->SlavePath();
  const std::string sSilent = silent->SlavePath();
  ASSERT_FALSE(sGood.empty() || sSd.empty() || sSilent.empty()) << "simulator did not start";
  const fs::path record = FDir / "record.jsonl";

  const TProcessResult r = Run({"update", "--port", sGood, "--port", sSd, "--port", sSilent, "--yes", "--max-repeats",
                                "1", "--record", record.string()},
                               cFULL);
  EXPECT_EQ(r.exit, 3) << r.out << r.err;

  // Each port's report lines, prefixed with the port, as one update alone
  // prints them; then the summary, in the order the ports were given.
  const TLines lines = Lines(r.out);
  const auto blank = std::find(lines.begin(), lines.end(), "");
  ASSERT_NE(blank, lines.end()) << r.out;
  std::map<std::string, TLines> texts;
  const std::regex cPREFIXED("(/dev/[^:]+): [0-2][0-9]-[0-5][0-9]-[0-5][0-9] -> (.*)");
  for (auto it = lines.begin(); it != blank; ++it) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*it, m, cPREFIXED)) << *it;
    texts[m[1]].push_back(m[2]);
  }
  EXPECT_EQ(texts[sGood].back(), cDONE);
  EXPECT_EQ(texts[sSd], (TLines{"Start at serial port \"" + sSd + "\"", "Class 26122 [SD controller]", "Version 1.5",
                                cNO_UPDATE}));
  EXPECT_EQ(texts[sSilent], (TLines{"Start at serial port \"" + sSilent + "\"", "Class 26113 [VL-M113]",
                                    "Version 1.5", cREPEAT, "Start at serial port \"" + sSilent + "\"", cREPEAT}));
  const TLines summary(blank + 1, lines.end());
  ASSERT_EQ(summary.size(), 4u) << r.out;
  EXPECT_TRUE(std::regex_match(summary[0], std::regex("Port +Exit +Time +Result"))) << summary[0];
  const std::vector<std::pair<std::string, std::string>> rows = {{sGood, "0  [0-9]+:[0-9]{2}  " + cDONE},
                                                                 {sSd, "40  0:0[0-9]  " + cNO_UPDATE},
                                                                 {sSilent, "30  0:[0-9]{2}  " + cRAN_OUT}};
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_TRUE(std::regex_match(summary[i + 1], std::regex(rows[i].first + " +" + rows[i].second)))
        << summary[i + 1];

  // The record: one line per update, each whole.
  EXPECT_EQ(Lines(ReadFile(record)).size(), 3u);
  auto byPort = RecordByPort(record);
  ASSERT_EQ(byPort.size(), 3u);
  const QJsonObject& done = byPort[sGood];
  EXPECT_EQ(Int(done, "result"), 0);
  EXPECT_EQ(Str(done, "text"), cDONE);
  EXPECT_EQ(Int(done, "logger_class"), 26117);
  EXPECT_EQ(Str(done, "logger_version"), "1.05");
  EXPECT_EQ(Int(done, "platform"), 11);
  EXPECT_EQ(Int(done, "print"), 17);
  EXPECT_EQ(Str(done, "controller_version"), "1.03");
  EXPECT_EQ(Str(done, "image"), "2.08");
  EXPECT_EQ(Int(done, "repeats"), 0);
  EXPECT_EQ(Int(done, "failed_attempts"), 0);
  EXPECT_FALSE(done.contains(QLatin1String("usb_id"))) << "a pseudo-terminal is no USB device";
  const std::regex cISO("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d");
  for (const char* key : {"started", "ended"}) EXPECT_TRUE(std::regex_match(Str(done, key), cISO)) << Str(done, key);
  EXPECT_GT(done.value(QLatin1String("seconds")).toDouble(), 4.0);

  EXPECT_EQ(Int(byPort[sSd], "result"), cEX_NO_UPDATE);
  EXPECT_EQ(Str(byPort[sSd], "text"), cNO_UPDATE);
  EXPECT_EQ(Int(byPort[sSd], "logger_class"), 26122);
  EXPECT_TRUE(byPort[sSd].value(QLatin1String("image")).isNull());
  EXPECT_TRUE(byPort[sSd].value(QLatin1String("platform")).isNull());
  EXPECT_EQ(Int(byPort[sSilent], "result"), cEX_NO_ANSWER);
  EXPECT_EQ(Int(byPort[sSilent], "repeats"), 1);
  // One frame went unanswered in each of the two runs.
  EXPECT_EQ(Int(byPort[sSilent], "failed_attempts"), 2);

  EXPECT_EQ(good->Stop(), 0);
  EXPECT_EQ(ReadFile(dump), AsHexFile(ImageLines(cFW_V2_08)));

  // The summary reads what the bench wrote.
  const TProcessResult records = Run({"records", record.string(), "--json"});
  ASSERT_EQ(records.exit, 0) << records.err;
  const auto objects = Objects(records.out);
  ASSERT_EQ(objects.size(), 1u) << records.out;
  const QJsonObject& o = objects.front();
  EXPECT_EQ(Int(o, "records"), 3);
  EXPECT_EQ(Int(o, "completed"), 1);
  EXPECT_TRUE(o.value(QLatin1String("damaged")).toArray().isEmpty());
  std::map<int, int> byResult;
  for (const auto& total : o.value(QLatin1String("by_result")).toArray())
    byResult[Int(total.toObject(), "result")] = Int(total.toObject(), "count");
  EXPECT_EQ(byResult, (std::map<int, int>{{0, 1}, {cEX_NO_ANSWER, 1}, {cEX_NO_UPDATE, 1}}));
  std::map<std::string, std::pair<int, int>> byImage;  // count, completed
  for (const auto& total : o.value(QLatin1String("by_image")).toArray())
    byImage[Str(total.toObject(), "image")] = {Int(total.toObject(), "count"), Int(total.toObject(), "completed")};
  EXPECT_EQ(byImage, (std::map<std::string, std::pair<int, int>>{{"2.08", {1, 1}}, {"", {2, 0}}}));
}

// --json: every object names its port, and each port's last one is its
// result. A child that is killed is a failed update with a text that says so.
TEST_F(BenchTest, JsonAndAChildThatIsKilled) {
  const auto sd = StartLogger(Device(26122, 3, 3));
  const auto silent = StartLogger(Device(26113, 3, 3), Silent());
  ASSERT_FALSE(sd->SlavePath().empty() || silent->SlavePath().empty());
  const std::string sMissing = (FDir / "ttyGONE").string();
  TProcess cli(VORTEL_FWUPDATE_CLI, Setup({"update", "--port", sd->SlavePath(), "--port", silent->SlavePath(),
                                           "--port", sMissing, "--yes", "--json"}));
  // Without a limit the silent logger's update repeats until it is ended.
  ASSERT_TRUE(cli.WaitForOut("\"kind\":13", cQUICK));
  ASSERT_TRUE(cli.WaitForOut("\"exit\":10", cQUICK));
  ASSERT_TRUE(cli.WaitForOut("\"exit\":40", cQUICK));
  // The child that still runs is the silent logger's: kill it hard.
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(cli.Pid()) / "task")) {
    std::ifstream in(task.path() / "children");
    for (std::string pid; in >> pid;) ::kill(std::stoi(pid), SIGKILL);
  }
  const TProcessResult r = cli.Finish(cQUICK);
  EXPECT_EQ(r.exit, 3) << r.err;
  std::map<std::string, QJsonObject> last;
  for (const auto& o : Objects(r.out)) {
    ASSERT_TRUE(o.contains(QLatin1String("port"))) << QJsonDocument(o).toJson().toStdString();
    last[Str(o, "port")] = o;
  }
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(Int(last[sd->SlavePath()], "exit"), cEX_NO_UPDATE);
  EXPECT_EQ(Int(last[sMissing], "exit"), cEX_PORT_NOT_READY);
  const QJsonObject& killed = last[silent->SlavePath()];
  EXPECT_EQ(Int(killed, "exit"), 128 + SIGKILL);
  EXPECT_EQ(Str(killed, "text"), "The update program was ended by SIGKILL before its result.");
}

// A request to terminate ends every update as Ctrl+C does: at its next frame,
// with its row in the summary and its record line. A service manager sends
// it to every process of the service, so each update gets it twice (from
// the manager and passed on by the bench) and still ends with its result.
TEST_F(BenchTest, TerminateEndsEveryUpdateWithItsRecord) {
  const auto first = StartLogger(Device(26117, 11, 17));
  const auto second = StartLogger(Device(26117, 11, 17));
  const std::string sFirst = first->SlavePath();
  const std::string sSecond = second->SlavePath();
  ASSERT_FALSE(sFirst.empty() || sSecond.empty());
  const fs::path record = FDir / "record.jsonl";
  TProcess cli(VORTEL_FWUPDATE_CLI,
               Setup({"update", "--port", sFirst, "--port", sSecond, "--yes", "--record", record.string()}));
  // Both in the middle of their image.
  std::set<std::string> programming;
  while (programming.size() < 2) {
    const auto line = cli.ReadLine(cQUICK);
    ASSERT_TRUE(line) << "no progress from both";
    if (line->find(" -> Progress ") != std::string::npos) programming.insert(line->substr(0, line->find(':')));
  }
  const std::vector<pid_t> updates = ChildrenOf(cli.Pid());
  ASSERT_EQ(updates.size(), 2u);
  cli.Signal(SIGTERM);
  for (const pid_t pid : updates) ::kill(pid, SIGTERM);
  const TProcessResult r = cli.Finish(cQUICK);
  EXPECT_EQ(r.exit, 3) << r.err;
  EXPECT_NE(r.err.find("Cancelling every update (asked to terminate): each ends at its next frame."),
            std::string::npos)
      << r.err;
  for (const std::string& sPort : {sFirst, sSecond})
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n" + sPort + " +20  0:[0-9]{2}  Process cancelled!\n")))
        << sPort << "\n"
        << r.out;
  auto byPort = RecordByPort(record);
  ASSERT_EQ(byPort.size(), 2u) << ReadFile(record);
  for (const std::string& sPort : {sFirst, sSecond}) {
    EXPECT_EQ(Int(byPort[sPort], "result"), cEX_CANCELLED) << sPort;
    EXPECT_EQ(Str(byPort[sPort], "image"), "2.08") << sPort;
  }
}

// The station ends as on Ctrl+C: the update under way is passed the request
// on, ends at its next frame and is recorded.
TEST_F(BenchTest, TerminateEndsTheStationWithItsRecord) {
  const auto logger = StartLogger(Device(26117, 11, 17));
  ASSERT_FALSE(logger->SlavePath().empty());
  const fs::path record = FDir / "record.jsonl";
  TProcess station(VORTEL_FWUPDATE_CLI, Setup({"station", "--yes", "--json", "--record", record.string()}));
  ASSERT_TRUE(station.WaitForErr("Waiting for loggers", cQUICK));
  Plug("ttyUSB1", logger->SlavePath());
  ASSERT_TRUE(station.WaitForOut("\"text\":\"Progress 1%\"", cQUICK));
  station.Signal(SIGTERM);
  const TProcessResult r = station.Finish(cQUICK);
  EXPECT_EQ(r.exit, 3) << r.err;
  EXPECT_NE(r.err.find("Stopping (asked to terminate): the updates under way end at their next frame."),
            std::string::npos)
      << r.err;
  const auto objects = Objects(r.out);
  ASSERT_FALSE(objects.empty());
  EXPECT_EQ(Int(objects.back(), "exit"), cEX_CANCELLED);
  const auto records = Objects(ReadFile(record));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Str(records[0], "port"), "/dev/ttyUSB1");
  EXPECT_EQ(Int(records[0], "result"), cEX_CANCELLED);
  EXPECT_EQ(Str(records[0], "text"), "Process cancelled!");
}

// Record lines that cannot be written (the file may grow no more, as on a
// full disk): each update's row says so, a line under the summary counts
// them, and the exit status is that of a lost record line.
TEST_F(BenchTest, LostRecordLinesShowInTheSummaryAndTheExitStatus) {
  const auto first = StartLogger(Device(26122, 3, 3));
  const auto second = StartLogger(Device(26122, 3, 3));
  const std::string sFirst = first->SlavePath();
  const std::string sSecond = second->SlavePath();
  ASSERT_FALSE(sFirst.empty() || sSecond.empty());
  const fs::path record = FDir / "full.jsonl";
  const std::string sBefore = "{\"port\":\"earlier\"}\n";
  std::ofstream(record) << sBefore;
  TProcess cli(VORTEL_FWUPDATE_CLI,
               Setup({"update", "--port", sFirst, "--port", sSecond, "--yes", "--record", record.string()}));
  const rlimit limit{sBefore.size(), sBefore.size()};
  ASSERT_EQ(::prlimit(cli.Pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  const TProcessResult r = cli.Finish(cQUICK);
  EXPECT_EQ(r.exit, 4) << r.err;
  EXPECT_EQ(ReadFile(record), sBefore);
  for (const std::string& sPort : {sFirst, sSecond})
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n" + sPort + " +40  0:[0-9]{2}  " + cNO_UPDATE +
                                                    " \\(not recorded: File too large\\)\n")))
        << sPort << "\n"
        << r.out;
  EXPECT_TRUE(r.out.ends_with("The record file '" + record.string() + "' lacks 2 of 2 updates: File too large.\n"))
      << r.out;
}

TEST_F(BenchTest, BadCommandLinesStartNothing) {
  const std::string sPort = (FDir / "ttyA").string();
  // Opening a FIFO to write waits for a reader, which never comes.
  const std::string sFifo = (FDir / "record.fifo").string();
  ASSERT_EQ(::mkfifo(sFifo.c_str(), 0600), 0);
  const std::string sFifoRefused = "Cannot write the record file '" + sFifo +
                                   "': it is a FIFO, not a regular file; nothing was started.";
  struct TCase {
    std::vector<std::string> args;
    int iExit;
    std::string sMessage;
  };
  const std::vector<TCase> cases = {
      {{"update", "--port", sPort, "--port", "/dev/ttyS9", "--port", sPort, "--yes"}, 2, "is given twice"},
      {{"update", "--port", "ttyS9", "--port", "/dev/ttyS9", "--yes"}, 2, "The port /dev/ttyS9 is given twice"},
      {{"update", "--all", "--port", sPort, "--yes"}, 2, "give either --all or --port"},
      {{"update", "--all", "--yes"}, 2, "No serial port is listed"},
      {{"update", "--port", sPort, "--port", "/dev/ttyS9"}, 2, "no terminal to answer it"},
      {{"station"}, 2, "no terminal to answer it"},
      {{"station", "--yes", "--record", ""}, 2, "--record needs a file name"},
      {{"update", "--port", sPort, "--port", "/dev/ttyS9", "--yes", "--record", FDir.string()},
       1,
       "Cannot write the record file '" + FDir.string() + "': Is a directory; nothing was started."},
      {{"update", "--port", sPort, "--yes", "--record", (FDir / "no" / "such.jsonl").string()},
       1,
       "No such file or directory"},
      {{"station", "--yes", "--record", (FDir / "no" / "such.jsonl").string()}, 1, "No such file or directory"},
      {{"update", "--port", sPort, "--yes", "--record", sFifo}, 1, sFifoRefused},
      {{"update", "--port", sPort, "--port", "/dev/ttyS9", "--yes", "--record", sFifo}, 1, sFifoRefused},
      {{"station", "--yes", "--record", sFifo}, 1, sFifoRefused},
      {{"update", "--port", sPort, "--yes", "--record", "/dev/full"},
       1,
       "it is a character device, not a regular file"},
      {{"records", (FDir / "no" / "such.jsonl").string()}, 1, "such.jsonl': No such file or directory."},
      {{"records", FDir.string()}, 1, "': it is a folder."},
      // Neither waits for a writer nor reads for ever.
      {{"records", sFifo}, 1, "Cannot read the record file '" + sFifo + "': it is a FIFO, not a regular file."},
      {{"records", "/dev/zero"}, 1, "'/dev/zero': it is a character device, not a regular file."},
      {{"records", "--since", "Monday", "-"}, 2, "--since needs a day or a time"},
      {{"records", "--result", "ok", "-"}, 2, "--result needs a result code, completed or failed, not 'ok'"},
      {{"records", "--last", "-1", "-"}, 2, "--last needs a number from 0 up"},
      {{"records", "a.jsonl", "b.jsonl"}, 2, "Unexpected argument 'b.jsonl'"},
  };
  for (const auto& c : cases) {
    const TProcessResult r = Run(c.args);
    std::string sArgs;
    for (const auto& a : c.args) sArgs += a + " ";
    EXPECT_EQ(r.exit, c.iExit) << sArgs << "\n" << r.err;
    EXPECT_EQ(r.out, "") << sArgs;
    EXPECT_NE(r.err.find(c.sMessage), std::string::npos) << sArgs << "\n" << r.err;
  }
}

// The one-port update writes its record too, and the USB adapter a port
// belongs to is recorded, also when the port is named by a stable link to
// it, as a bench names it.
TEST_F(BenchTest, OneUpdateRecordsTheAdapter) {
  const auto sd = StartLogger(Device(26122, 3, 3));
  ASSERT_FALSE(sd->SlavePath().empty());
  Plug("ttyUSB7", sd->SlavePath());
  const fs::path byId = FDir / "serial" / "by-id" / "usb-Adapter_SN-ttyUSB7-if00-port0";
  fs::create_directories(byId.parent_path());
  fs::create_symlink(fs::path("..") / ".." / "map" / "ttyUSB7", byId);
  // The port map is for the bench; one update opens the port it is given.
  for (const fs::path& port : {FDir / "map" / "ttyUSB7", byId}) {
    SCOPED_TRACE(port.string());
    const fs::path record = FDir / (port.filename().string() + ".jsonl");
    const TProcessResult r = Run({"update", "--port", port.string(), "--yes", "--json", "--record", record.string()});
    EXPECT_EQ(r.exit, cEX_NO_UPDATE) << r.err;
    EXPECT_EQ(Int(Objects(r.out).back(), "failed_attempts"), 0);
    auto byPort = RecordByPort(record);
    ASSERT_EQ(byPort.size(), 1u);
    EXPECT_EQ(byPort.begin()->first, port.string());
    const QJsonObject& line = byPort.begin()->second;
    EXPECT_EQ(Int(line, "result"), cEX_NO_UPDATE);
    EXPECT_EQ(Str(line, "usb_serial"), "SN-ttyUSB7");
    EXPECT_EQ(Str(line, "usb_id"), "1a2b:00f0");
  }
}

// Station mode: a logger that appears is updated; not again while it stays;
// again once it was unplugged and comes back. A port there at the start is
// left alone.
TEST_F(BenchTest, StationUpdatesEachPlug) {
  FSysfs.AddUsbTty("ttyUSB0");  // there before the station: left alone
  const fs::path dump = FDir / "flash.hex";
  const auto logger = StartLogger(Device(26117, 11, 17), {}, {"--dump", dump.string()});
  ASSERT_FALSE(logger->SlavePath().empty());
  const fs::path record = FDir / "record.jsonl";
  TProcess station(VORTEL_FWUPDATE_CLI, Setup({"station", "--yes", "--record", record.string()}));
  ASSERT_TRUE(station.WaitForErr("Waiting for loggers", cQUICK));

  Plug("ttyUSB1", logger->SlavePath());
  ASSERT_TRUE(WaitForLines(record, 1, cFULL));
  // Stays plugged in: three looks at the port list later, still one update
  // (the record would have three lines at the end).
  ASSERT_TRUE(FSysfs.WaitForScans(FSysfs.Scans() + 3, cQUICK));
  FSysfs.Remove("ttyUSB1");
  ASSERT_TRUE(FSysfs.WaitForScans(FSysfs.Scans() + cSCANS_TO_SEE, cQUICK));
  Plug("ttyUSB1", logger->SlavePath());
  ASSERT_TRUE(WaitForLines(record, 2, cFULL));
  station.Signal(SIGINT);
  const TProcessResult r = station.Finish(cQUICK);
  EXPECT_EQ(r.exit, 0) << r.err;

  const TLines lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;  // two updates, a blank line, the summary
  const std::regex cFINISHED("[0-2][0-9]-[0-5][0-9]-[0-5][0-9] -> /dev/ttyUSB1 completed in 0:[0-9]{2}: " + cDONE);
  EXPECT_TRUE(std::regex_match(lines[0], cFINISHED)) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], cFINISHED)) << lines[1];
  EXPECT_EQ(lines[2], "");
  EXPECT_TRUE(std::regex_match(lines[4], std::regex("/dev/ttyUSB1 +0  0:[0-9]{2}  " + cDONE))) << lines[4];
  EXPECT_NE(r.err.find("/dev/ttyUSB0 was plugged in before the station started"), std::string::npos) << r.err;

  const auto records = Objects(ReadFile(record));
  ASSERT_EQ(records.size(), 2u);
  for (const auto& o : records) {
    EXPECT_EQ(Str(o, "port"), "/dev/ttyUSB1");
    EXPECT_EQ(Int(o, "result"), 0);
    EXPECT_EQ(Str(o, "usb_id"), "1a2b:00f0");
    EXPECT_EQ(Str(o, "usb_serial"), "SN-ttyUSB1");
  }
  EXPECT_EQ(logger->Stop(), 0);
  EXPECT_EQ(ReadFile(dump), AsHexFile(ImageLines(cFW_V2_08)));
}

// The station's output goes away, as with "station | head" or a terminal
// closed (SIGHUP): it goes on, and every logger plugged in afterwards is
// updated and recorded.
TEST_F(BenchTest, StationRunsOnWhenItsOutputGoes) {
  for (const bool bHangUp : {false, true}) {
    SCOPED_TRACE(bHangUp ? "terminal hung up" : "pipe closed");
    const fs::path record = FDir / (bHangUp ? "hangup.jsonl" : "pipe.jsonl");
    TProcessSetup setup = Setup({"station", "--yes", "--record", record.string()});
    setup.bOnTerminal = bHangUp;
    TProcess station(VORTEL_FWUPDATE_CLI, setup);
    // On a terminal both streams are the terminal.
    ASSERT_TRUE(bHangUp ? station.WaitForOut("Waiting for loggers", cQUICK)
                        : station.WaitForErr("Waiting for loggers", cQUICK));
    if (bHangUp) {
      station.HangUp();
    } else {
      station.CloseOut();
    }
    // Each update ends at once (no image for the SD controller itself) and
    // writes its line where the output was.
    std::vector<std::unique_ptr<TSimLauncher>> loggers;
    for (std::size_t i = 0; i < 3; ++i) {
      loggers.push_back(StartLogger(Device(26122, 3, 3)));
      ASSERT_FALSE(loggers.back()->SlavePath().empty());
      Plug("ttyUSB" + std::to_string(i), loggers.back()->SlavePath());
      ASSERT_TRUE(WaitForLines(record, i + 1, cQUICK)) << "update " << i + 1 << " not recorded";
    }
    EXPECT_FALSE(station.Wait(0ms).has_value()) << "the station ended";
    station.Signal(SIGINT);
    EXPECT_EQ(station.Finish(cQUICK).exit, 3);
    const auto records = Objects(ReadFile(record));
    ASSERT_EQ(records.size(), 3u);
    for (const auto& o : records) EXPECT_EQ(Int(o, "result"), cEX_NO_UPDATE);
    for (std::size_t i = 0; i < 3; ++i) Unplug("ttyUSB" + std::to_string(i), loggers[i]);
  }
}

// A log rotation under the station, then the record deleted: each next
// update's line goes to a record of that name, made anew.
TEST_F(BenchTest, StationRecordsByNameThroughARotation) {
  const fs::path record = FDir / "record.jsonl";
  const fs::path rotated = FDir / "record.jsonl.1";
  TProcess station(VORTEL_FWUPDATE_CLI, Setup({"station", "--yes", "--record", record.string()}));
  ASSERT_TRUE(station.WaitForErr("Waiting for loggers", cQUICK));
  std::vector<std::unique_ptr<TSimLauncher>> loggers;
  const auto PlugNext = [&] {
    loggers.push_back(StartLogger(Device(26122, 3, 3)));
    ASSERT_FALSE(loggers.back()->SlavePath().empty());
    Plug("ttyUSB" + std::to_string(loggers.size()), loggers.back()->SlavePath());
  };
  PlugNext();
  ASSERT_TRUE(WaitForLines(record, 1, cQUICK));
  fs::rename(record, rotated);
  PlugNext();
  ASSERT_TRUE(WaitForLines(record, 1, cQUICK)) << "no line after the rotation";
  fs::remove(record);
  PlugNext();
  ASSERT_TRUE(WaitForLines(record, 1, cQUICK)) << "no line after the deletion";
  station.Signal(SIGINT);
  EXPECT_EQ(station.Finish(cQUICK).exit, 3);
  EXPECT_EQ(Str(Objects(ReadFile(rotated)).at(0), "port"), "/dev/ttyUSB1");
  const auto records = Objects(ReadFile(record));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Str(records[0], "port"), "/dev/ttyUSB3");
}

// The station as a service meets it: a logger unplugged in the middle of
// its update and plugged in again, then 50 plugs and unplugs in about a
// minute on five ports. Every update ends in the record with its result (an
// unplugged logger's says that the device has gone), the station keeps
// running, and it is left with no child process and no more descriptors
// than before.
TEST_F(BenchTest, StationUnderChurn) {
  const fs::path record = FDir / "record.jsonl";
  TProcess station(VORTEL_FWUPDATE_CLI, Setup({"station", "--yes", "--record", record.string()}));
  ASSERT_TRUE(station.WaitForErr("Waiting for loggers", cQUICK));

  // Unplugged once it is programming (the simulator's log has hundreds of
  // frames), then plugged in again: that update completes.
  const fs::path log = FDir / "frames.log";
  auto logger = StartLogger(Device(26117, 11, 17), {}, {"--log", log.string()});
  ASSERT_FALSE(logger->SlavePath().empty());
  Plug("ttyUSB0", logger->SlavePath());
  ASSERT_TRUE(WaitForLines(log, 600, cFULL));
  Unplug("ttyUSB0", logger);
  ASSERT_TRUE(WaitForLines(record, 1, cQUICK));
  ASSERT_TRUE(FSysfs.WaitForScans(FSysfs.Scans() + cSCANS_TO_SEE, cQUICK));
  logger = StartLogger(Device(26117, 11, 17));
  Plug("ttyUSB0", logger->SlavePath());
  ASSERT_TRUE(WaitForLines(record, 2, cFULL));
  Unplug("ttyUSB0", logger);
  auto byLine = Objects(ReadFile(record));
  ASSERT_EQ(byLine.size(), 2u);
  EXPECT_EQ(Int(byLine[0], "result"), cEX_PORT_ERROR);
  EXPECT_EQ(Str(byLine[0], "reason"), "The device has gone: unplugged or switched off.");
  EXPECT_EQ(Int(byLine[1], "result"), 0);
  EXPECT_TRUE(byLine[1].value(QLatin1String("reason")).isNull());

  // What the station holds between updates, before the churn.
  ASSERT_TRUE(FSysfs.WaitForScans(FSysfs.Scans() + cSCANS_TO_SEE, cQUICK));
  ASSERT_TRUE(SettlesBack(station.Pid(), SIZE_MAX, cQUICK));
  const std::size_t nFdsBefore = OpenFds(station.Pid());
  ASSERT_GT(nFdsBefore, 0u);

  // Ten rounds: five loggers plugged in, seen, unplugged after a while
  // (during their updates, or in the last round once they completed), and
  // seen gone.
  constexpr std::size_t cPORTS = 5;
  const std::vector<std::optional<std::chrono::milliseconds>> holds = {0ms,   200ms, 500ms, 1000ms, 2000ms,
                                                                       100ms, 300ms, 800ms, 1500ms, std::nullopt};
  std::vector<std::unique_ptr<TSimLauncher>> loggers(cPORTS);
  const auto start = std::chrono::steady_clock::now();
  std::size_t nPlugged = 2;  // the updates so far, each of which ends in the record
  for (const auto hold : holds) {
    for (std::size_t i = 0; i < cPORTS; ++i) {
      loggers[i] = StartLogger(Device(26117, 11, 17));
      ASSERT_FALSE(loggers[i]->SlavePath().empty());
      Plug("ttyUSB" + std::to_string(i + 1), loggers[i]->SlavePath());
    }
    nPlugged += cPORTS;
    ASSERT_TRUE(FSysfs.WaitForScans(FSysfs.Scans() + cSCANS_TO_SEE, cQUICK));
    if (hold) {
      std::this_thread::sleep_for(*hold);
    } else {
      // Every update so far recorded, the earlier rounds' late endings too,
      // so these five are the round's own and completed.
      ASSERT_TRUE(WaitForLines(record, nPlugged, cFULL));
    }
    for (std::size_t i = 0; i < cPORTS; ++i) Unplug("ttyUSB" + std::to_string(i + 1), loggers[i]);
    ASSERT_TRUE(FSysfs.WaitForScans(FSysfs.Scans() + cSCANS_TO_SEE, cQUICK));
  }
  const std::size_t nUpdates = 2 + holds.size() * cPORTS;
  ASSERT_TRUE(WaitForLines(record, nUpdates, cFULL));
  std::cout << "50 plugs and unplugs took "
            << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()
            << " s\n";

  // The station runs on, with nothing left over.
  EXPECT_FALSE(station.Wait(0ms).has_value()) << "the station ended";
  // No child and no more descriptors than before; fewer is no leak: one of
  // the update before the count may still have been on its way to closing.
  EXPECT_TRUE(SettlesBack(station.Pid(), nFdsBefore, cQUICK))
      << ChildrenOf(station.Pid()).size() << " children, " << OpenFds(station.Pid()) << " descriptors, " << nFdsBefore
      << " before";

  // Every update in the record, whole, with its result: completed, or the
  // port gone before it could be opened or while it ran.
  byLine = Objects(ReadFile(record));
  ASSERT_EQ(byLine.size(), nUpdates);
  std::map<int, int> byResult;
  for (std::size_t i = 2; i < byLine.size(); ++i) {
    const QJsonObject& o = byLine[i];
    const int iResult = Int(o, "result");
    ++byResult[iResult];
    if (iResult == 0) continue;
    EXPECT_TRUE(iResult == cEX_PORT_NOT_READY || iResult == cEX_PORT_ERROR)
        << QJsonDocument(o).toJson().toStdString();
    EXPECT_FALSE(Str(o, "reason").empty()) << QJsonDocument(o).toJson().toStdString();
  }
  std::cout << "results of the 50:";
  for (const auto& [iResult, n] : byResult) std::cout << " " << iResult << " x" << n;
  std::cout << "\n";
  EXPECT_GT(byResult[cEX_PORT_ERROR], 0) << "no logger was unplugged during its update";
  EXPECT_EQ(byResult[0], static_cast<int>(cPORTS)) << "the last round's updates completed";

  station.Signal(SIGINT);
  const TProcessResult r = station.Finish(cQUICK);
  EXPECT_EQ(r.exit, 3) << r.err;
}

// systemctl stop: SIGTERM to the station alone (KillMode=mixed) ends the
// updates under way as Ctrl+C does, each at its next frame, and records
// every one of them, well within the unit's TimeoutStopSec of 30 s.
// Disabled until the station takes SIGTERM as it takes Ctrl+C.
TEST_F(BenchTest, StationStoppedBySigtermRecordsEveryUpdate) {
  const fs::path record = FDir / "record.jsonl";
  TProcess station(VORTEL_FWUPDATE_CLI, Setup({"station", "--yes", "--record", record.string()}));
  ASSERT_TRUE(station.WaitForErr("Waiting for loggers", cQUICK));
  std::vector<std::unique_ptr<TSimLauncher>> loggers;
  for (int i = 0; i < 3; ++i) {
    const fs::path log = FDir / ("frames" + std::to_string(i) + ".log");
    loggers.push_back(StartLogger(Device(26117, 11, 17), {}, {"--baud", "9600", "--log", log.string()}));
    ASSERT_FALSE(loggers.back()->SlavePath().empty());
    Plug("ttyUSB" + std::to_string(i), loggers.back()->SlavePath());
  }
  // Each one programming: past the boot loader's pause, frames going.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(WaitForLines(FDir / ("frames" + std::to_string(i) + ".log"), 400, cFULL));

  station.Signal(SIGTERM);
  const TProcessResult r = station.Finish(30s);
  EXPECT_EQ(r.exit, 3) << r.err;
  const auto records = Objects(ReadFile(record));
  ASSERT_EQ(records.size(), 3u) << ReadFile(record);
  for (const auto& o : records) {
    EXPECT_EQ(Int(o, "result"), cEX_CANCELLED) << QJsonDocument(o).toJson().toStdString();
    EXPECT_EQ(Str(o, "text"), "Process cancelled!");
  }
}

}  // namespace
}  // namespace vortel::test
