/*
 * Converts the events of a run and the lines of the record file to JSON and back. Writers and
 * readers share the cKEY_ constants, so a renamed key changes both directions together. An event
 * carries no field for its type: EventFromJson infers it from which keys are present, which makes
 * the choice of keys in ToJson part of the format. Record lines are put together as text because
 * their key order matters, while events go through QJsonObject. Readers turn most missing or
 * mistyped fields into defaults; only RecordLineFromJson can refuse its input.
 */
#include "cli/contract/uJsonContract.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <utility>
#include <vector>

#include "cli/contract/uExitStatus.h"

namespace vortel::cli {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// An empty optional becomes an explicit null, so the key stays in the output and a reader can tell
// it from a key left out.
QJsonValue Json(const std::optional<std::int32_t>& value) {
  return value ? QJsonValue(static_cast<qint64>(*value)) : QJsonValue(QJsonValue::Null);
}

QJsonValue Json(const std::optional<std::string>& text) {
  return text ? QJsonValue(Q(*text)) : QJsonValue(QJsonValue::Null);
}

// One JSON value as text, escaped as JSON wants it.
std::string JsonText(const QJsonValue& value) {
  // The value is wrapped in an array because a QJsonDocument holds only an array or an object at
  // its top level. Compact output adds no spaces or line break, so cutting one byte from each end
  // leaves the value: ["COM3"] becomes "COM3", with its quotes.
  const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2).toStdString();
}

// An absent key yields an undefined value, which is no string either, so absent, null and mistyped
// fields all come back as nullopt.
std::optional<std::string> TextOf(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  return value.toString().toStdString();
}

// JSON has a single number type, so isDouble is true for whole numbers too. A number with a
// fraction passes this test but toInteger gives 0 for it.
std::optional<std::int32_t> NumberOf(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  return static_cast<std::int32_t>(value.toInteger());
}

}  // namespace

// Sets only the fields given; the port, the result code and the reason keep the defaults of
// TEvent.
TEvent ResultEvent(std::string sTime, std::int32_t iExit, std::string sText) {
  TEvent event;
  event.type = TEvent::TType::Result;
  event.sTime = std::move(sTime);
  event.iExit = iExit;
  event.sText = std::move(sText);
  return event;
}

QJsonObject ToJson(const TEvent& event) {
  QJsonObject object{{cKEY_TIME, Q(event.sTime)}, {cKEY_TEXT, Q(event.sText)}};
  if (event.port) object.insert(cKEY_PORT, Q(*event.port));
  switch (event.type) {
    case TEvent::TType::Start: break;
    case TEvent::TType::Notification:
      // Widened to 64 bits so that a kind from 2147483648 up stays positive in the JSON;
      // EventFromJson narrows it back.
      object.insert(cKEY_KIND, static_cast<qint64>(event.uKind));
      object.insert(cKEY_PAYLOAD, static_cast<qint64>(event.iPayload));
      if (event.placeholder) object.insert(cKEY_PLACEHOLDER, *event.placeholder);
      break;
    case TEvent::TType::Result:
      // Written even when there is no code, as null, because EventFromJson recognises a result by
      // the presence of this key.
      object.insert(cKEY_RESULT, Json(event.result));
      object.insert(cKEY_EXIT, event.iExit);
      if (!event.sReason.empty()) object.insert(cKEY_REASON, Q(event.sReason));
      if (event.failedAttempts) object.insert(cKEY_FAILED_ATTEMPTS, *event.failedAttempts);
      if (!event.sRecordError.empty()) object.insert(cKEY_RECORD_ERROR, Q(event.sRecordError));
      break;
  }
  return object;
}

// Gives one line without a line break at its end; breaks inside a text are escaped. QJsonObject
// sorts its keys, so they appear in alphabetical order.
std::string JsonLine(const TEvent& event) {
  return QJsonDocument(ToJson(event)).toJson(QJsonDocument::Compact).toStdString();
}

TEvent EventFromJson(const QJsonObject& object) {
  TEvent event;
  event.sTime = object.value(cKEY_TIME).toString().toStdString();
  event.port = TextOf(object.value(cKEY_PORT));
  event.sText = object.value(cKEY_TEXT).toString().toStdString();
  // Tests for the key and not its value, so a null result still counts as a result. This test
  // comes first and decides if an object has both this key and the kind.
  if (object.contains(cKEY_RESULT)) {
    event.type = TEvent::TType::Result;
    event.result = NumberOf(object.value(cKEY_RESULT));
    // A missing or unusable exit status reads as a failure, where the plain default of 0 would
    // read as success.
    event.iExit = object.value(cKEY_EXIT).toInt(cEXIT_FAILED);
    event.sReason = object.value(cKEY_REASON).toString().toStdString();
    event.failedAttempts = NumberOf(object.value(cKEY_FAILED_ATTEMPTS));
    event.sRecordError = object.value(cKEY_RECORD_ERROR).toString().toStdString();
  } else if (object.contains(cKEY_KIND)) {
    event.type = TEvent::TType::Notification;
    event.uKind = static_cast<std::uint32_t>(object.value(cKEY_KIND).toInteger());
    event.iPayload = static_cast<std::int32_t>(object.value(cKEY_PAYLOAD).toInteger());
    if (const QJsonValue placeholder = object.value(cKEY_PLACEHOLDER); placeholder.isBool())
      event.placeholder = placeholder.toBool();
  } else {
    // With neither key the object is taken for a start, even an empty one.
    event.type = TEvent::TType::Start;
  }
  return event;
}

// A vector of pairs keeps the order in which fields are added. The port has to stay first, because
// RecordStart builds the opening of a line from that key.
std::string ToJson(const TRecordLine& record) {
  // In this order, for a person reading the file.
  std::vector<std::pair<QLatin1String, QJsonValue>> fields = {
      {cKEY_PORT, Q(record.sPort)},
      {cKEY_STARTED, Q(record.sStarted)},
      {cKEY_ENDED, Q(record.sEnded)},
      {cKEY_SECONDS, record.seconds},
      {cKEY_RESULT, Json(record.result)},
      {cKEY_TEXT, Q(record.sText)},
      {cKEY_REASON, Json(record.reason)},
      {cKEY_LOGGER_CLASS, Json(record.loggerClass)},
      {cKEY_LOGGER_VERSION, Json(record.loggerVersion)},
      {cKEY_PLATFORM, Json(record.platform)},
      {cKEY_PRINT, Json(record.print)},
      {cKEY_CONTROLLER_VERSION, Json(record.controllerVersion)},
      {cKEY_IMAGE, Json(record.image)},
      {cKEY_REPEATS, record.nRepeats},
      {cKEY_FAILED_ATTEMPTS, record.nFailedAttempts},
  };
  // Once either the serial or the id is known, all three USB keys are written: a missing serial or
  // id as an empty text, a missing driver as null. With neither known the keys are left out, even
  // if a driver is set.
  if (record.usbSerial || record.usbId) {
    fields.emplace_back(cKEY_USB_SERIAL, Q(record.usbSerial.value_or("")));
    fields.emplace_back(cKEY_USB_ID, Q(record.usbId.value_or("")));
    fields.emplace_back(cKEY_USB_DRIVER, Json(record.usbDriver));
  }
  if (record.latencyMs) fields.emplace_back(cKEY_LATENCY_MS, Json(record.latencyMs));
  // Appended piece by piece: GCC 12 at -O3 takes "text" + std::string for a
  // copy that may overlap (-Wrestrict), a false alarm that would stop a
  // Release build with warnings as errors.
  std::string line = "{";
  for (const auto& [key, value] : fields) {
    // A length above 1 means that a field already follows the opening brace, so the comma goes
    // between fields only.
    if (line.size() > 1) line += ',';
    line += JsonText(QString(key));
    line += ':';
    line += JsonText(value);
  }
  return line + "}";
}

// Returns the brace, the quoted port key and the colon, which is how every line from ToJson
// begins. The two must agree byte for byte, so neither may gain a space alone.
std::string RecordStart() {
  // Piece by piece, as ToJson: GCC 12 at -O3 takes "{" + std::string for a
  // copy that may overlap (-Wrestrict).
  std::string sStart = "{";
  sStart += JsonText(QString(cKEY_PORT));
  sStart += ':';
  return sStart;
}

std::optional<TRecordLine> RecordLineFromJson(const QJsonObject& object) {
  TRecordLine record;
  const std::optional<std::string> port = TextOf(object.value(cKEY_PORT));
  const std::optional<std::int32_t> result = NumberOf(object.value(cKEY_RESULT));
  const QString sEnded = object.value(cKEY_ENDED).toString();
  // A record needs a port as text, a result as a number and an end time that parses as an ISO
  // date; a null result is refused too. The fields read below are optional.
  if (!port || !result || !QDateTime::fromString(sEnded, Qt::ISODate).isValid()) return std::nullopt;
  record.sPort = *port;
  record.result = result;
  // The end time is kept as it was written; parsing it above served only as a check.
  record.sEnded = sEnded.toStdString();
  record.sStarted = object.value(cKEY_STARTED).toString().toStdString();
  record.seconds = object.value(cKEY_SECONDS).toDouble();
  record.sText = object.value(cKEY_TEXT).toString().toStdString();
  record.reason = TextOf(object.value(cKEY_REASON));
  record.loggerClass = NumberOf(object.value(cKEY_LOGGER_CLASS));
  record.loggerVersion = TextOf(object.value(cKEY_LOGGER_VERSION));
  record.platform = NumberOf(object.value(cKEY_PLATFORM));
  record.print = NumberOf(object.value(cKEY_PRINT));
  record.controllerVersion = TextOf(object.value(cKEY_CONTROLLER_VERSION));
  record.image = TextOf(object.value(cKEY_IMAGE));
  record.nRepeats = object.value(cKEY_REPEATS).toInt();
  record.nFailedAttempts = object.value(cKEY_FAILED_ATTEMPTS).toInt();
  // Keys that ToJson left out come back as nullopt, so writing the record again leaves them out
  // again.
  record.usbSerial = TextOf(object.value(cKEY_USB_SERIAL));
  record.usbId = TextOf(object.value(cKEY_USB_ID));
  record.usbDriver = TextOf(object.value(cKEY_USB_DRIVER));
  record.latencyMs = NumberOf(object.value(cKEY_LATENCY_MS));
  return record;
}

}  // namespace vortel::cli
