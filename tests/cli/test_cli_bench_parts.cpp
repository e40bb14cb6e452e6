// Parts of the bench that need no process: the live lines' redraw, the
// record's times and versions, and what the record learns from a run's
// notifications.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include "cli/uLiveLines.h"
#include "cli/uMultiUpdate.h"
#include "cli/uRecord.h"
#include "firmware/uFWVersions.h"
#include "link/uNotifications.h"

namespace vortel::cli {
namespace {

TEST(LiveLines, RedrawGoesBackOverWhatWasDrawn) {
  // Nothing drawn yet: the lines as they are, without a line end after the
  // last, so that the cursor stays on the block.
  EXPECT_EQ(RedrawText(0, {"a", "b"}, 80), "a\nb");
  // Three lines drawn: up two, erase below, draw.
  EXPECT_EQ(RedrawText(3, {"x"}, 80), "\033[A\033[A\r\033[Jx");
  EXPECT_EQ(RedrawText(1, {}, 80), "\r\033[J");
  // A line as wide as the terminal would wrap and throw the count off.
  EXPECT_EQ(RedrawText(0, {"12345", "1234"}, 5), "1234\n1234");
}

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

TEST(Summary, ColumnsAsWideAsTheirEntries) {
  using namespace std::chrono_literals;
  EXPECT_EQ(SummaryTable({{"/dev/ttyUSB10", 0, 155s, "done"}, {"COM3", 40, 61s, "no update"}}),
            "Port           Exit  Time  Result\n"
            "/dev/ttyUSB10     0  2:35  done\n"
            "COM3             40  1:01  no update\n");
  // A port's name and a child's text come from outside: escaped, and the
  // column as wide as the escape.
  EXPECT_EQ(SummaryTable({{"/dev/tty\x1b[2J", 1, 1s, "failed: \x1b]0;x\x07"}, {"COM3", 0, 1s, "done"}}),
            "Port             Exit  Time  Result\n"
            "/dev/tty\\x1B[2J     1  0:01  failed: \\x1B]0;x\\x07\n"
            "COM3                0  0:01  done\n");
}

}  // namespace
}  // namespace vortel::cli
