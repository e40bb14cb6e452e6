// The record of an update: its times and versions, what it learns from a
// run's notifications, and the record file when its name is taken from it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/record/uRecord.h"
#include "firmware/uFWVersions.h"
#include "link/uNotifications.h"

namespace vortel::cli {
namespace {

TEST(Record, TimesCarryTheirOffset) {
  const QDate day(2024, 3, 9);
  const QTime time(7, 5, 3);
  EXPECT_EQ(IsoTime(QDateTime(day, time, QTimeZone(2 * 3600))), "2024-03-09T07:05:03+02:00");
  EXPECT_EQ(IsoTime(QDateTime(day, time, QTimeZone(-(3 * 3600 + 30 * 60)))), "2024-03-09T07:05:03-03:30");
  EXPECT_EQ(IsoTime(QDateTime(day, time, QTimeZone::utc())), "2024-03-09T07:05:03+00:00");
  EXPECT_EQ(VersionText(0x0208), "2.08");
  EXPECT_EQ(VersionText(0x0103), "1.03");
  EXPECT_EQ(VersionText(0x0A10), "10.16");
}

TEST(Record, LearnsTheUpdateFromItsNotifications) {
  TRecordTracker tracker("/dev/ttyUSB3", TUsbIdentity{"A\"1", "1a2b:00f0", "3-4", "ftdi_sio"});
  // A first run that stopped answering, then a repeat that completed.
  tracker.RunStarted();
  for (const auto& [uKind, iPayload] : std::vector<std::pair<std::uint32_t, std::int32_t>>{{cMSG_CLASS, 26117},
                                                                                           {cMSG_VERSION, 0x0105},
                                                                                           {cMSG_ATTEMPT_FAILED, 1},
                                                                                           {cMSG_ATTEMPT_FAILED, 2},
                                                                                           {cMSG_REPEAT, 0}})
    tracker.Noted(uKind, iPayload);
  tracker.RunStarted();
  for (const auto& [uKind, iPayload] :
       std::vector<std::pair<std::uint32_t, std::int32_t>>{{cMSG_CLASS, 26117},
                                                           {cMSG_VERSION, 0x0105},
                                                           {cMSG_PLATFORM, 11},
                                                           {cMSG_PRINT, 17},
                                                           {cMSG_UPDATE_CLASS, 26122},
                                                           {cMSG_VERSION, 0x0103},
                                                           {cMSG_CHECK_IMAGE, 1},
                                                           {cMSG_CHECK_IMAGE, 2},
                                                           {cMSG_UPDATE_IMAGE, 0},
                                                           {cMSG_ADAPTER_LATENCY,
                                                            PackLatency({16, TLatencySource::Sysfs})},
                                                           {cMSG_ATTEMPT_FAILED, 1},
                                                           {cMSG_DONE, 0}})
    tracker.Noted(uKind, iPayload);
  tracker.Ended(0, "done");

  const std::string line = tracker.Line();
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // The keys in the order a person reads them, the USB adapter last.
  EXPECT_EQ(line.rfind("{\"port\":\"/dev/ttyUSB3\",\"started\":", 0), 0u) << line;
  EXPECT_NE(line.find(
                ",\"usb_serial\":\"A\\\"1\",\"usb_id\":\"1a2b:00f0\",\"usb_driver\":\"ftdi_sio\",\"latency_ms\":16}"),
            std::string::npos)
      << line;
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
  EXPECT_EQ(o.value("result").toInt(-1), 0);
  EXPECT_EQ(o.value("text").toString(), QStringLiteral("done"));
  EXPECT_EQ(o.value("logger_version").toString(), QStringLiteral("1.05"));
  EXPECT_EQ(o.value("controller_version").toString(), QStringLiteral("1.03"));
  EXPECT_EQ(o.value("platform").toInt(-1), 11);
  // The image examined last before the sending began.
  const TBl3FileHeader header = GetFirmwareHeader(2);
  EXPECT_EQ(o.value("image").toString().toStdString(), VersionText(header.kvo_verH << 8 | header.kvo_verL));
  EXPECT_EQ(o.value("repeats").toInt(-1), 1);
  // Frames that needed another attempt, not the attempts.
  EXPECT_EQ(o.value("failed_attempts").toInt(-1), 2);
}

TEST(Record, AFileImageIsNamedByItsFile) {
  TRecordTracker tracker("COM3", std::nullopt, "/srv/images/special.hex");
  tracker.Noted(cMSG_CHECK_IMAGE, cFW_FILE);
  tracker.Noted(cMSG_UPDATE_IMAGE, 0);
  tracker.Ended(44, "Repeat because programming error!");
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(tracker.Line())).object();
  EXPECT_EQ(o.value("image").toString(), QStringLiteral("special.hex"));
  EXPECT_EQ(o.value("result").toInt(-1), 44);
  EXPECT_TRUE(o.value("logger_class").isNull());
  EXPECT_FALSE(o.contains("usb_id"));
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A record deleted or renamed (a log rotation) while the program runs: the
// next line goes to a file of that name, made anew, not to the one that
// went; what the name leads to then must still be a regular file.
TEST(RecordFile, LinesFollowTheName) {
  namespace fs = std::filesystem;
  std::string sDir = (fs::temp_directory_path() / "vortel-recordfile-XXXXXX").string();
  ASSERT_NE(::mkdtemp(sDir.data()), nullptr);
  const fs::path file = fs::path(sDir) / "record.jsonl";
  std::string sError;
  const auto record = TRecordFile::Open(file.string(), sError);
  ASSERT_TRUE(record) << sError;
  EXPECT_TRUE(record->Append("{1}", sError)) << sError;

  fs::rename(file, fs::path(sDir) / "record.jsonl.1");
  EXPECT_TRUE(record->Append("{2}", sError)) << sError;
  EXPECT_TRUE(record->Append("{3}", sError)) << sError;
  EXPECT_EQ(Contents(fs::path(sDir) / "record.jsonl.1"), "{1}\n");
  EXPECT_EQ(Contents(file), "{2}\n{3}\n");

  fs::remove(file);
  EXPECT_TRUE(record->Append("{4}", sError)) << sError;
  EXPECT_EQ(Contents(file), "{4}\n");

  // A FIFO in its place is refused at once, without waiting for a reader.
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_FALSE(record->Append("{5}", sError));
  EXPECT_EQ(sError, "it is a FIFO, not a regular file");
  fs::remove_all(sDir);
}
}  // namespace
}  // namespace vortel::cli
