// The JSON that crosses processes and files, in one place: the objects an
// update prints with --json, which a bench reads from each update it starts
// and passes on, the line the record gets for every finished update, which
// "records" reads back, and the summary "records --json" prints. Every key
// is named here and nowhere else.
#pragma once

#include <QJsonObject>
#include <QLatin1String>

#include <cstdint>
#include <optional>
#include <string>

namespace vortel::cli {

// The objects of --json.
inline constexpr QLatin1String cKEY_TIME{"time"};
inline constexpr QLatin1String cKEY_PORT{"port"};
inline constexpr QLatin1String cKEY_TEXT{"text"};
inline constexpr QLatin1String cKEY_KIND{"kind"};
inline constexpr QLatin1String cKEY_PAYLOAD{"payload"};
inline constexpr QLatin1String cKEY_PLACEHOLDER{"placeholder"};
inline constexpr QLatin1String cKEY_RESULT{"result"};
inline constexpr QLatin1String cKEY_EXIT{"exit"};
inline constexpr QLatin1String cKEY_REASON{"reason"};
inline constexpr QLatin1String cKEY_FAILED_ATTEMPTS{"failed_attempts"};
inline constexpr QLatin1String cKEY_RECORD_ERROR{"record_error"};
// The record line's besides port, result, text, reason and failed_attempts.
inline constexpr QLatin1String cKEY_STARTED{"started"};
inline constexpr QLatin1String cKEY_ENDED{"ended"};
inline constexpr QLatin1String cKEY_SECONDS{"seconds"};
inline constexpr QLatin1String cKEY_LOGGER_CLASS{"logger_class"};
inline constexpr QLatin1String cKEY_LOGGER_VERSION{"logger_version"};
inline constexpr QLatin1String cKEY_PLATFORM{"platform"};
inline constexpr QLatin1String cKEY_PRINT{"print"};
inline constexpr QLatin1String cKEY_CONTROLLER_VERSION{"controller_version"};
inline constexpr QLatin1String cKEY_IMAGE{"image"};
inline constexpr QLatin1String cKEY_REPEATS{"repeats"};
inline constexpr QLatin1String cKEY_USB_SERIAL{"usb_serial"};
inline constexpr QLatin1String cKEY_USB_ID{"usb_id"};
inline constexpr QLatin1String cKEY_USB_DRIVER{"usb_driver"};
inline constexpr QLatin1String cKEY_LATENCY_MS{"latency_ms"};
// A port of the ports command: its adapter's driver.
inline constexpr QLatin1String cKEY_DRIVER{"driver"};
// The summary of "records --json", besides the record's keys: the totals of
// the file, the tallies by result, image and logger class, the damaged lines.
inline constexpr QLatin1String cKEY_FILE{"file"};
inline constexpr QLatin1String cKEY_LINES{"lines"};
inline constexpr QLatin1String cKEY_RECORDS{"records"};
inline constexpr QLatin1String cKEY_MATCHED{"matched"};
inline constexpr QLatin1String cKEY_COMPLETED{"completed"};
inline constexpr QLatin1String cKEY_FIRST_ENDED{"first_ended"};
inline constexpr QLatin1String cKEY_LAST_ENDED{"last_ended"};
inline constexpr QLatin1String cKEY_BY_RESULT{"by_result"};
inline constexpr QLatin1String cKEY_BY_IMAGE{"by_image"};
inline constexpr QLatin1String cKEY_BY_LOGGER_CLASS{"by_logger_class"};
inline constexpr QLatin1String cKEY_LAST_UPDATES{"last_updates"};
inline constexpr QLatin1String cKEY_DAMAGED{"damaged"};
inline constexpr QLatin1String cKEY_DAMAGED_COUNT{"damaged_count"};
inline constexpr QLatin1String cKEY_COUNT{"count"};
inline constexpr QLatin1String cKEY_NAME{"name"};
inline constexpr QLatin1String cKEY_LINE{"line"};

// One object of --json: the start of a run, a notification, or the result
// that ends the update.
struct TEvent {
  enum class TType { Start, Notification, Result };
  TType type = TType::Notification;
  std::string sTime;
  // The start's port; a bench adds it to every object it passes on.
  std::optional<std::string> port;
  std::string sText;
  // A notification's.
  std::uint32_t uKind = 0;
  std::int32_t iPayload = 0;
  std::optional<bool> placeholder;  // the chosen image is a placeholder
  // The result's: the run's result code (none when no run ended), the exit
  // status, why the port failed, the frames that needed another attempt,
  // why the record line could not be written.
  std::optional<std::int32_t> result;
  std::int32_t iExit = 0;
  std::string sReason;
  std::optional<std::int32_t> failedAttempts;
  std::string sRecordError;

  bool operator==(const TEvent&) const = default;
};

// A result at sTime with its exit status and text; the rest as not known.
TEvent ResultEvent(std::string sTime, std::int32_t iExit, std::string sText);

QJsonObject ToJson(const TEvent& event);
// The object on one line, without its line end.
std::string JsonLine(const TEvent& event);
// The event an object holds: a result when it has "result", a notification
// when it has "kind", else a start. An exit status that is missing reads as
// cEXIT_FAILED.
TEvent EventFromJson(const QJsonObject& object);

// The record line of one finished update. Values that were not learned are
// none, and null in the line.
struct TRecordLine {
  std::string sPort;
  std::string sStarted;  // ISO 8601 with the offset
  std::string sEnded;
  double seconds = 0;  // to a tenth
  std::optional<std::int32_t> result;
  std::string sText;
  std::optional<std::string> reason;
  std::optional<std::int32_t> loggerClass;
  std::optional<std::string> loggerVersion;  // "2.08"
  std::optional<std::int32_t> platform;
  std::optional<std::int32_t> print;
  std::optional<std::string> controllerVersion;
  std::optional<std::string> image;  // a built-in image's version or a file's name
  std::int32_t nRepeats = 0;
  std::int32_t nFailedAttempts = 0;
  // For a USB adapter.
  std::optional<std::string> usbSerial;
  std::optional<std::string> usbId;
  std::optional<std::string> usbDriver;
  // The adapter's latency timer, where it is known.
  std::optional<std::int32_t> latencyMs;

  bool operator==(const TRecordLine&) const = default;
};

// The line without its line end, its fields in the order a person reads
// them, port first (RecordStart).
std::string ToJson(const TRecordLine& record);
// The record a line's object holds; none when it lacks a port, a result
// number or the time it ended.
std::optional<TRecordLine> RecordLineFromJson(const QJsonObject& object);

// Where a record begins: the first field of every line. A line cut short
// by a power loss is followed, on the same line, by the record written
// next.
std::string RecordStart();

}  // namespace vortel::cli
