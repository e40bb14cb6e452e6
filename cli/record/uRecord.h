// The record of a service bench: one JSON object per finished update, one
// line each, appended to a file in a single write, so that the lines of
// updates that end at the same time never mix and a crash loses at most the
// update under way.
#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frontend/uPortList.h"

namespace vortel {
class TRunControl;
}

namespace vortel::cli {

// "2024-05-02T14:03:11+02:00": a point in time in local time with its
// offset from UTC (ISO 8601).
std::string IsoTime(const QDateTime& time);

// The text that says a record line was lost: "The record line could not be
// written to '<path>': <reason>."
std::string RecordLostText(const std::string& sPath, const std::string& sReason);

// "2.08": a version word (major in the high byte) as the images name theirs.
std::string VersionText(std::int32_t iVersionWord);

// What the record says of one update, learned from its notifications as
// they come; the same whether the update runs in this process or in a child
// whose JSON objects are read.
class TRecordTracker {
 public:
  // sPort: the port as the user named it. sFirmwareFile: the firmware file
  // of the update, if any (its name stands for the image it holds).
  TRecordTracker(std::string sPort, std::optional<TUsbIdentity> usb, std::string sFirmwareFile = {});

  // A run starts, the first or a repeat.
  void RunStarted();
  void Noted(std::uint32_t uKind, std::int32_t iPayload);
  // The child reported its count of failed attempts itself.
  void SetFailedAttempts(std::int32_t n) { FnFailedAttempts = n; }
  // The update is over: iResult is the exit status it had (0 after success);
  // sReason why the port failed, when that is known (a logger unplugged).
  void Ended(std::int32_t iResult, std::string sText, std::string sReason = {});

  std::int32_t FailedAttempts() const { return FnFailedAttempts; }
  // The image selected for sending (a firmware source), once known.
  std::optional<std::int32_t> ImageSource() const { return FImageSource; }
  std::optional<std::int32_t> Result() const { return FResult; }
  const std::string& Text() const { return FsText; }
  std::chrono::steady_clock::duration Elapsed() const;

  // The record's line, without the line end.
  std::string Line() const;

 private:
  std::string FsPort;
  std::optional<TUsbIdentity> FUsb;
  std::string FsFirmwareFile;
  QDateTime FStarted;
  QDateTime FEnded;
  std::chrono::steady_clock::time_point FStartedSteady{};
  std::chrono::steady_clock::time_point FEndedSteady{};
  std::int32_t FnRuns = 0;
  std::optional<std::int32_t> FResult;
  std::string FsText;
  std::string FsReason;
  std::optional<std::int32_t> FLatencyMs;  // the adapter's latency timer, once read
  std::optional<std::int32_t> FLoggerClass;
  std::optional<std::int32_t> FLoggerVersion;
  std::optional<std::int32_t> FPlatform;
  std::optional<std::int32_t> FPrint;
  std::optional<std::int32_t> FControllerVersion;
  std::optional<std::int32_t> FCheckedSource;  // the image examined last
  std::optional<std::int32_t> FImageSource;
  bool FbControllerNext = false;  // the next version is the controller's
  std::int32_t FnFailedAttempts = 0;
};

// Feeds the tracker from a run control in this process: starts, the
// notifications and failed attempts. Call before the first run starts.
void TrackRun(TRunControl& run, TRecordTracker& tracker);

// The record file, opened for appending while it lives, and by its name
// again when that leads elsewhere: a station runs for days, and a record
// deleted or renamed by a log rotation meanwhile is made anew.
class TRecordFile {
 public:
  ~TRecordFile();
  TRecordFile(const TRecordFile&) = delete;
  TRecordFile& operator=(const TRecordFile&) = delete;

  // Opens (or creates) the file; none, with the reason in sError, when it
  // cannot be written.
  static std::unique_ptr<TRecordFile> Open(const std::string& sPath, std::string& sError);

  // Appends the line and its line end in one write; false, with the reason,
  // when that failed (the caller makes it show in the exit status,
  // cEXIT_RECORD_LOST).
  bool Append(const std::string& sLine, std::string& sError);

  const std::string& Path() const { return FsPath; }

 private:
  TRecordFile(std::string sPath, int fd);

  std::string FsPath;
  int Ffd = -1;
};

}  // namespace vortel::cli
