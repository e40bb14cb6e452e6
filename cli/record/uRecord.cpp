/*
 * Gathers what is known of one update while it runs and turns it into the line of the record file.
 * RunStarted, Noted and Ended fill the tracker's fields as the events come, and Line copies them
 * into a TRecordLine for ToJson. TrackRun wires a run control in this process to the same methods.
 * The order of the notifications matters, since the meaning of a version or an image depends on
 * what came before it.
 */
#include "cli/record/uRecord.h"

#include <QObject>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "cli/contract/uJsonContract.h"
#include "firmware/uFWVersions.h"
#include "frontend/uRunControl.h"
#include "link/uNotifications.h"

namespace vortel::cli {
namespace {

constexpr int cSECONDS_PER_MINUTE = 60;
constexpr int cTENTHS = 10;

std::optional<std::string> Version(const std::optional<std::int32_t>& value) {
  return value ? std::optional(VersionText(*value)) : std::nullopt;
}

}  // namespace

// The sign is written apart from the digits, because the hours of an offset such as -30 minutes
// are 0 and would lose it. An offset of -12600 seconds is -210 minutes and gives "-03:30".
std::string IsoTime(const QDateTime& time) {
  const int iOffset = time.offsetFromUtc() / cSECONDS_PER_MINUTE;
  const int iAbs = std::abs(iOffset);
  char offset[16];
  std::snprintf(offset, sizeof offset, "%c%02d:%02d", iOffset < 0 ? '-' : '+', iAbs / cSECONDS_PER_MINUTE,
                iAbs % cSECONDS_PER_MINUTE);
  return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString() + offset;
}

std::string RecordLostText(const std::string& sPath, const std::string& sReason) {
  return "The record line could not be written to '" + sPath + "': " + sReason + ".";
}

// The low byte is padded to two digits, so 0x0208 gives "2.08" and 0x0214 gives "2.20".
std::string VersionText(std::int32_t iVersionWord) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%02d", (iVersionWord >> 8) & 0xFF, iVersionWord & 0xFF);
  return text;
}

TRecordTracker::TRecordTracker(std::string sPort, std::optional<TUsbIdentity> usb, std::string sFirmwareFile)
    : FsPort(std::move(sPort)), FUsb(std::move(usb)), FsFirmwareFile(std::move(sFirmwareFile)) {}

// Only the first run sets the start, so a repeat lengthens the same update. The calendar time is
// for the record's stamps, the steady clock for the duration, which a change of the system time
// must not bend.
void TRecordTracker::RunStarted() {
  if (FnRuns++ == 0) {
    FStarted = QDateTime::currentDateTime();
    FStartedSteady = std::chrono::steady_clock::now();
  }
  // The run before may have stopped between the update's class and the controller's version; the
  // next version is the logger's again.
  FbControllerNext = false;
}

void TRecordTracker::Noted(std::uint32_t uKind, std::int32_t iPayload) {
  // The devices as the first run found them: a repeat finds the same, or
  // another logger, which ends the update without being written to, and
  // the record stays with the logger the update was for. The controller's
  // version is the one it had before anything was written.
  const auto keep = [iPayload](std::optional<std::int32_t>& field) {
    if (!field) field = iPayload;
  };
  switch (uKind) {
    case cMSG_CLASS: keep(FLoggerClass); break;
    case cMSG_VERSION:
      // The logger's version comes first; the controller's after the class
      // of the update.
      keep(FbControllerNext ? FControllerVersion : FLoggerVersion);
      break;
    case cMSG_PLATFORM: keep(FPlatform); break;
    case cMSG_PRINT: keep(FPrint); break;
    case cMSG_UPDATE_CLASS: FbControllerNext = true; break;
    // The sources are examined in turn; the image sent is the one examined
    // last when the sending begins.
    case cMSG_CHECK_IMAGE: FCheckedSource = iPayload; break;
    // Unlike the device fields this one is overwritten, so after a repeat the record names the
    // image sent last.
    case cMSG_UPDATE_IMAGE: FImageSource = FCheckedSource; break;
    case cMSG_ADAPTER_LATENCY: FLatencyMs = static_cast<std::int32_t>(UnpackLatency(iPayload).nMs); break;
    case cMSG_ATTEMPT_FAILED:
      // Frames that needed another attempt: each counts at its first failure.
      if (iPayload == 1) ++FnFailedAttempts;
      break;
    default: break;
  }
}

void TRecordTracker::Ended(std::int32_t iResult, std::string sText, std::string sReason) {
  // An update that ended before any run began gets its start here, so the line has a valid start
  // and a duration near zero.
  if (FnRuns == 0) RunStarted();
  FResult = iResult;
  FsText = std::move(sText);
  FsReason = std::move(sReason);
  FEnded = QDateTime::currentDateTime();
  FEndedSteady = std::chrono::steady_clock::now();
}

std::chrono::steady_clock::duration TRecordTracker::Elapsed() const {
  if (FnRuns == 0) return {};
  // Fixed once Ended has set a result; until then it grows with each call.
  return (FResult ? FEndedSteady : std::chrono::steady_clock::now()) - FStartedSteady;
}

std::string TRecordTracker::Line() const {
  TRecordLine record;
  record.sPort = FsPort;
  record.sStarted = IsoTime(FStarted);
  record.sEnded = IsoTime(FResult ? FEnded : QDateTime::currentDateTime());
  // Rounded to a tenth: 12.34 seconds become 123.4, then 123, then 12.3.
  record.seconds = std::round(std::chrono::duration<double>(Elapsed()).count() * cTENTHS) / cTENTHS;
  record.result = FResult;
  record.sText = FsText;
  if (!FsReason.empty()) record.reason = FsReason;
  record.loggerClass = FLoggerClass;
  record.loggerVersion = Version(FLoggerVersion);
  record.platform = FPlatform;
  record.print = FPrint;
  record.controllerVersion = Version(FControllerVersion);
  if (FImageSource) {
    if (*FImageSource == cFW_FILE) {
      // Only the file's name goes into the record, not the folder it lay in.
      record.image = std::filesystem::path(FsFirmwareFile).filename().string();
    } else {
      const TBl3FileHeader header = GetFirmwareHeader(*FImageSource);
      // The two header bytes are joined into a version word, the high one shifted up: 2 and 8 give
      // 0x0208, "2.08".
      record.image = VersionText(header.kvo_verH << 8 | header.kvo_verL);
    }
  }
  // The first run is no repeat; the lower bound keeps the count at 0 when no run has started.
  record.nRepeats = std::max(FnRuns - 1, 0);
  record.nFailedAttempts = FnFailedAttempts;
  if (FUsb) {
    record.usbSerial = FUsb->sSerial;
    record.usbId = FUsb->sId;
    if (!FUsb->sDriver.empty()) record.usbDriver = FUsb->sDriver;
  }
  record.latencyMs = FLatencyMs;
  return ToJson(record);
}

// The tracker is captured by reference and must outlive the run's signals; the run is the context
// object, so the connections end with it.
void TrackRun(TRunControl& run, TRecordTracker& tracker) {
  QObject::connect(&run, &TRunControl::started, &run, [&tracker](const QString&) { tracker.RunStarted(); });
  QObject::connect(&run, &TRunControl::notified, &run,
                   [&tracker](std::uint32_t uKind, std::int32_t iPayload, const QString&) {
                     tracker.Noted(uKind, iPayload);
                   });
  // Failed attempts have a signal of their own; handing them on as a notification kind leaves the
  // counting to Noted alone.
  QObject::connect(&run, &TRunControl::attemptFailed, &run,
                   [&tracker](std::int32_t iAttempt) { tracker.Noted(cMSG_ATTEMPT_FAILED, iAttempt); });
}

}  // namespace vortel::cli
