/*
 * Reads a record file line by line and sums it up as text or as JSON. SummariseRecords drives the
 * reading: ReadLine cuts the stream, ParseRecord accepts or refuses a line, and TSummariser::Take
 * filters and tallies what was accepted, until Finish turns its maps into sorted lists.
 * SummaryText and SummaryJson then only format the finished summary. Later steps read fields
 * without checking them again, so a record must have passed ParseRecord first. Memory stays
 * bounded by the line limit, the number of damaged lines named and the number of last updates
 * kept, apart from the tallies by key.
 */
#include "cli/record/uRecordSummary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include "cli/contract/uExitStatus.h"
#include "cli/contract/uJsonContract.h"
#include "cli/contract/uSignalName.h"
#include "cli/console/uOutput.h"
#include "firmware/uFWVersions.h"

namespace vortel::cli {
namespace {

// The whole numbers a record holds and the range each must lie in: a result
// is an exit status; a class, platform or print a 16-bit code.
struct TWholeField {
  QLatin1String key;
  double min;
  double max;
  // A required field must hold a number; another one may be missing or null, which stands for a
  // value not learned.
  bool bRequired;
};
constexpr double cMAX_CODE = 0xFFFF;
constexpr double cMAX_COUNT = std::numeric_limits<std::int32_t>::max();

constexpr std::string_view cRESULT_COMPLETED = "completed";
constexpr std::string_view cRESULT_FAILED = "failed";
constexpr std::string_view cNO_IMAGE = "none";
constexpr std::string_view cUNKNOWN_CLASS = "unknown";
constexpr std::string_view cGAP = "  ";

std::string Utf8(const QString& text) { return text.toStdString(); }

// One line of the stream, without its end, at most cMAX_RECORD_LINE bytes
// kept; false at the end of the stream.
bool ReadLine(std::istream& in, std::string& line, bool& bTooLong) {
  line.clear();
  bTooLong = false;
  // Bytes come straight from the buffer, so the stream's own state flags are not set at the end;
  // the return value is what tells it.
  std::streambuf* pBuffer = in.rdbuf();
  // Tells a last line without a line end from the end itself: "a\nb" gives "a", "b" and then
  // false, while "a\n" gives "a" and then false.
  bool bAny = false;
  for (int c = pBuffer->sbumpc(); c != std::char_traits<char>::eof(); c = pBuffer->sbumpc()) {
    bAny = true;
    if (c == '\n') return true;
    if (line.size() < cMAX_RECORD_LINE) {
      line.push_back(static_cast<char>(c));
    } else {
      // The rest of an overlong line is still consumed, only not kept, so the next call starts at
      // the next line and the line numbers stay right.
      bTooLong = true;
    }
  }
  return bAny;
}

// The carriage return counts as blank, so an empty line of a file with CRLF ends is skipped too.
bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// Either the record is there or the reason is, not both.
struct TParsedLine {
  std::optional<QJsonObject> record;
  std::string sReason;  // why it is none
};

// The keys of the JSON object that text holds, as written (escapes and
// all), in their order; a key given twice is there twice.
std::vector<std::string_view> TopLevelKeys(std::string_view text) {
  // Expects text that the JSON parser has accepted, so brackets balance and strings are closed.
  // The views point into text and must not outlive it. For {"a":{"b":1},"c":"x:y"} the result is a
  // and c: b lies one level deeper, and the second colon is inside a string.
  std::vector<std::string_view> keys;
  int nDepth = 0;
  bool bInString = false;
  std::size_t nStart = 0;
  std::string_view last;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (bInString) {
      if (c == '\\') {
        // Steps over the escaped character, so that an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        bInString = false;
        // Keys and string values alike are remembered here; only a colon right after shows that
        // the string was a key.
        last = text.substr(nStart, i - nStart);
      }
      continue;
    }
    switch (c) {
      case '"':
        bInString = true;
        nStart = i + 1;
        break;
      case '{':
      case '[': ++nDepth; break;
      case '}':
      case ']': --nDepth; break;
      case ':':
        // Depth 1 is the record itself; the keys of nested objects may repeat its names without
        // being duplicates.
        if (nDepth == 1) keys.push_back(last);
        break;
      default: break;
    }
  }
  return keys;
}

// Why the object's fields do not make a record; empty when they do.
std::string FieldFault(const QJsonObject& object, std::string_view text) {
  std::vector<std::string_view> keys = TopLevelKeys(text);
  // The parser keeps one value of a key given twice: which one the writer
  // meant cannot be told. Sorted, so that a line of many keys costs little.
  std::sort(keys.begin(), keys.end());
  if (const auto twice = std::adjacent_find(keys.begin(), keys.end()); twice != keys.end())
    return "not a record: \"" + Printable(*twice) + "\" given twice";
  // The same key written with other escapes.
  if (keys.size() != static_cast<std::size_t>(object.size())) return "not a record: a key given twice";
  const TWholeField fields[] = {{cKEY_RESULT, 0, cMAX_EXIT_STATUS, true},
                                {cKEY_LOGGER_CLASS, 0, cMAX_CODE, false},
                                {cKEY_PLATFORM, 0, cMAX_CODE, false},
                                {cKEY_PRINT, 0, cMAX_CODE, false},
                                {cKEY_REPEATS, 0, cMAX_COUNT, false},
                                {cKEY_FAILED_ATTEMPTS, 0, cMAX_COUNT, false}};
  for (const TWholeField& field : fields) {
    const QJsonValue value = object.value(field.key);
    // Null is what the record writer puts for a value it did not learn, so it is no fault.
    if (!field.bRequired && (value.isUndefined() || value.isNull())) continue;
    // 2 and 2.0 pass, 2.5 fails against its floor, and a logger class of 65536 fails against
    // cMAX_CODE. Text, true or an object is no number and fails as well.
    const double d = value.toDouble(std::nan(""));
    if (!value.isDouble() || d != std::floor(d) || d < field.min || d > field.max)
      return "not a record: \"" + Utf8(field.key) + "\" is not a whole number from " +
             std::to_string(static_cast<std::int64_t>(field.min)) + " to " +
             std::to_string(static_cast<std::int64_t>(field.max));
  }
  const QJsonValue seconds = object.value(cKEY_SECONDS);
  // Fractions are fine here, and so is 0; a negative number or a text is refused.
  if (!seconds.isUndefined() && !seconds.isNull() && (!seconds.isDouble() || !(seconds.toDouble() >= 0)))
    return "not a record: \"" + Utf8(cKEY_SECONDS) + "\" is not a number of seconds";
  return {};
}

// A whole record: a JSON object with a port, a result and the time it ended,
// its numbers in range and no key twice.
TParsedLine ParseRecord(std::string_view text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                    &error);
  if (error.error != QJsonParseError::NoError)
    return {std::nullopt,
            "not whole JSON (" + Utf8(error.errorString()) + " at byte " + std::to_string(error.offset + 1) + ")"};
  if (!doc.isObject()) return {std::nullopt, "JSON, but not an object"};
  const QJsonObject object = doc.object();
  // The three fields that make a record are asked for first, so that JSON of another sort is named
  // by what it lacks before the finer checks of FieldFault run.
  if (!object.value(cKEY_PORT).isString()) return {std::nullopt, "not a record: no \"port\""};
  if (!object.value(cKEY_RESULT).isDouble()) return {std::nullopt, "not a record: no \"result\" number"};
  // Matches and Take parse this time again without looking whether it is valid; a line let through
  // here without one would upset the range and the filter.
  if (!QDateTime::fromString(object.value(cKEY_ENDED).toString(), Qt::ISODate).isValid())
    return {std::nullopt, "not a record: no \"ended\" time"};
  if (std::string sFault = FieldFault(object, text); !sFault.empty()) return {std::nullopt, std::move(sFault)};
  return {object, {}};
}

// Relies on the range check in FieldFault: toInt gives 0 for a fraction or a number too large for
// an int, and that would count as a completed update.
std::int32_t ResultOf(const QJsonObject& record) { return record.value(cKEY_RESULT).toInt(); }

bool Matches(const QJsonObject& record, const TRecordFilter& filter) {
  const QDateTime ended = QDateTime::fromString(record.value(cKEY_ENDED).toString(), Qt::ISODate);
  // The span is half open: a record that ended exactly at since is in, one that ended exactly at
  // until is out. ParseRecordTime shifts the upper bound to suit.
  if (filter.since && ended < *filter.since) return false;
  if (filter.until && ended >= *filter.until) return false;
  // The results asked for are alternatives: codes and "failed" together take a record that meets
  // either. Time, result and serial must all agree.
  if (!filter.results.empty() || filter.bFailed) {
    const std::int32_t iResult = ResultOf(record);
    if (!filter.results.contains(iResult) && !(filter.bFailed && iResult != cEXIT_OK)) return false;
  }
  // A record without a serial reads as an empty text and so drops out when the filter names
  // serials, unless an empty one is among them.
  if (!filter.usbSerials.empty() && !filter.usbSerials.contains(Utf8(record.value(cKEY_USB_SERIAL).toString())))
    return false;
  return true;
}

// A missing or null image gives none, which becomes a group of its own in the tally rather than an
// image with an empty name.
std::optional<std::string> ImageOf(const QJsonObject& record) {
  const QJsonValue image = record.value(cKEY_IMAGE);
  if (!image.isString()) return std::nullopt;
  return Utf8(image.toString());
}

std::optional<std::int32_t> ClassOf(const QJsonObject& record) {
  const QJsonValue loggerClass = record.value(cKEY_LOGGER_CLASS);
  if (!loggerClass.isDouble()) return std::nullopt;
  return loggerClass.toInt();
}

// Most updates first, then by key.
template <class TTotal>
void SortByCount(std::vector<TTotal>& totals, auto key) {
  // The key settles ties, as std::sort does not keep the order of equals; the same file thus gives
  // the same table each time.
  std::sort(totals.begin(), totals.end(), [&key](const TTotal& a, const TTotal& b) {
    if (a.tally.nCount != b.tally.nCount) return a.tally.nCount > b.tally.nCount;
    return key(a) < key(b);
  });
}

// Characters as a terminal shows them, not bytes.
std::size_t Width(const std::string& text) { return static_cast<std::size_t>(QString::fromStdString(text).size()); }

// Rows under a header, columns as wide as their widest cell, numbers
// (bRight) to the right; every line indented by two spaces.
std::string Table(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& bRight) {
  // The widths need a pass over all rows before the first can be written. A row must not have more
  // cells than bRight has entries, since both are indexed by column.
  std::vector<std::size_t> widths(bRight.size(), 0);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
  std::string text;
  for (const auto& row : rows) {
    std::string line(cGAP);
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string pad(widths[c] - Width(row[c]), ' ');
      const bool bLast = c + 1 == row.size();
      // The last column is left unpadded when it is aligned to the left, so that lines do not end
      // in spaces.
      line += bRight[c] ? pad + row[c] : row[c] + (bLast ? "" : pad);
      if (!bLast) line += cGAP;
    }
    text += line + "\n";
  }
  return text;
}

std::string ClassText(std::optional<std::int32_t> loggerClass) {
  if (!loggerClass) return std::string(cUNKNOWN_CLASS);
  const auto code = static_cast<std::uint16_t>(*loggerClass & 0xFFFF);
  return std::to_string(*loggerClass) + " " + std::string(DeviceClassText(code, cCODE_UNKNOWN));
}

// A value that is neither text nor a number, such as null or a missing key, shows as "-", so that
// the column is never left empty for it.
std::string Field(const QJsonObject& record, QLatin1String key) {
  const QJsonValue value = record.value(key);
  if (value.isString()) return Printable(Utf8(value.toString()));
  if (value.isDouble()) return std::to_string(value.toInteger());
  return "-";
}

// The last text, and why the port failed when the record knows it.
std::string TextWithReason(const QJsonObject& record) {
  const QJsonValue reason = record.value(cKEY_REASON);
  const std::string sText = Field(record, cKEY_TEXT);
  return reason.isString() ? sText + " (" + Printable(Utf8(reason.toString())) + ")" : sText;
}

// None becomes an explicit null, so the key is present in every object and a reader need not test
// for it.
QJsonValue JsonOr(const std::optional<std::string>& text) {
  return text ? QJsonValue(QString::fromStdString(*text)) : QJsonValue(QJsonValue::Null);
}

}  // namespace

std::optional<QDateTime> ParseRecordTime(const std::string& sText, bool bUntil) {
  // The result serves as a bound for Matches: inclusive for since, exclusive for until. Both are
  // local time unless the text carries an offset.
  QString text = QString::fromStdString(sText).trimmed();
  // QDate would take the day of a day and time too.
  constexpr qsizetype cDAY_LENGTH = 10;
  // Ten characters are the length of "2024-05-06"; anything longer is read as a day and time.
  if (text.size() == cDAY_LENGTH) {
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (!day.isValid()) return std::nullopt;
    // As an upper bound a day means all of it: 2024-05-06 becomes 2024-05-07 at 00:00, which is
    // itself left out.
    return QDateTime(bUntil ? day.addDays(1) : day, QTime(0, 0));
  }
  // "2024-05-06 14:00" as well as "2024-05-06T14:00".
  if (text.size() > cDAY_LENGTH && text[cDAY_LENGTH] == QLatin1Char(' ')) text[cDAY_LENGTH] = QLatin1Char('T');
  const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
  if (!time.isValid()) return std::nullopt;
  // The records have whole seconds: --until 14:00 takes 14:00:00 in.
  return bUntil ? time.addSecs(1) : time;
}

// Each call adds to the filter, so several values widen it. When false is returned the filter is
// unchanged.
bool AddResultFilter(const std::string& sValue, TRecordFilter& filter) {
  if (sValue == cRESULT_COMPLETED) {
    filter.results.insert(cEXIT_OK);
    return true;
  }
  if (sValue == cRESULT_FAILED) {
    // A flag instead of a list of codes: whatever is not cEXIT_OK counts as failed, the end by a
    // signal included.
    filter.bFailed = true;
    return true;
  }
  bool bNumber = false;
  const int iResult = QString::fromStdString(sValue).toInt(&bNumber);
  // bNumber is false for text and for numbers beyond an int; an exit status is not negative.
  if (!bNumber || iResult < 0) return false;
  filter.results.insert(iResult);
  return true;
}

std::string ResultLabel(std::int32_t iResult) {
  if (iResult == cEXIT_OK) return std::string(cRESULT_COMPLETED);
  // The base itself is no signal, hence the strict comparison: base + 1 is signal 1, and base +
  // cSIGNAL_LAST is the last one taken so. Other codes get the text of their exit status.
  if (iResult > cSIGNAL_STATUS_BASE && iResult <= cSIGNAL_STATUS_BASE + cSIGNAL_LAST)
    return "the update program was ended by " + SignalName(iResult - cSIGNAL_STATUS_BASE);
  return ExitStatusText(iResult);
}

namespace {

// What reading the records gathers besides the summary itself.
struct TSummariser {
  // Held by reference, so the filter must outlive the summariser. This field and the next are set
  // by position where it is created, which ties their order.
  const TRecordFilter& filter;
  std::size_t nLastUpdates;
  TRecordSummary summary{};
  std::map<std::int32_t, std::size_t> byResult{};
  // The optional key gives updates without an image an entry of their own; byClass does the same
  // for an unknown class.
  std::map<std::optional<std::string>, TTally> byImage{};
  std::map<std::optional<std::int32_t>, TTally> byClass{};
  QDateTime first{};
  QDateTime last{};

  void Take(const QJsonObject& record);
  TRecordSummary Finish();
};

void TSummariser::Take(const QJsonObject& record) {
  // Counted before the filter and nMatched after it, so the text can say how many of all records
  // match.
  ++summary.nRecords;
  if (!Matches(record, filter)) return;
  ++summary.nMatched;
  const std::int32_t iResult = ResultOf(record);
  const bool bCompleted = iResult == cEXIT_OK;
  summary.nCompleted += bCompleted ? 1 : 0;
  ++byResult[iResult];
  // Each matching record adds to one image and one class, so the counts of either table sum up to
  // nMatched.
  for (TTally* pTally : {&byImage[ImageOf(record)], &byClass[ClassOf(record)]}) {
    ++pTally->nCount;
    pTally->nCompleted += bCompleted ? 1 : 0;
  }
  const QString sEnded = record.value(cKEY_ENDED).toString();
  const QDateTime ended = QDateTime::fromString(sEnded, Qt::ISODate);
  // Compared as times, not as texts, since the offsets may differ: 14:00+02:00 is earlier than
  // 13:00+00:00. The text is kept as the record wrote it.
  if (!first.isValid() || ended < first) {
    first = ended;
    summary.sFirstEnded = Utf8(sEnded);
  }
  // Among equal times the later line wins here, while the first one keeps its place above.
  if (!last.isValid() || ended >= last) {
    last = ended;
    summary.sLastEnded = Utf8(sEnded);
  }
  // Last means last in the file, not latest by time. Adding before dropping holds the list at
  // nLastUpdates, and with 0 it is empty again at once.
  summary.lastUpdates.push_back(record);
  if (summary.lastUpdates.size() > nLastUpdates) summary.lastUpdates.pop_front();
}

TRecordSummary TSummariser::Finish() {
  // The map's order is kept, so results are listed by ascending code, unlike images and classes,
  // which are sorted by count.
  for (const auto& [iResult, nCount] : byResult) summary.byResult.push_back({iResult, nCount});
  for (const auto& [image, tally] : byImage) summary.byImage.push_back({image, tally});
  for (const auto& [loggerClass, tally] : byClass) summary.byClass.push_back({loggerClass, tally});
  // Without a key (none, unknown) last among equals.
  SortByCount(summary.byImage, [](const TImageTotal& t) { return std::make_pair(!t.image, t.image); });
  SortByCount(summary.byClass, [](const TClassTotal& t) { return std::make_pair(!t.loggerClass, t.loggerClass); });
  // The summary is moved out, so Finish is to be called once, after the last Take.
  return std::move(summary);
}

// The tables by result, image and logger class, and the last updates.
std::string TablesText(const TRecordSummary& summary) {
  std::string text;
  // The first row is the header and takes part in the widths like any other; the same vector is
  // filled anew for each table.
  std::vector<std::vector<std::string>> rows = {{"Count", "Result", "Text"}};
  for (const auto& total : summary.byResult)
    rows.push_back({std::to_string(total.nCount), std::to_string(total.iResult), ResultLabel(total.iResult)});
  text += "\nBy result:\n" + Table(rows, {true, true, false});

  rows = {{"Count", "Completed", "Image"}};
  for (const auto& total : summary.byImage)
    rows.push_back({std::to_string(total.tally.nCount), std::to_string(total.tally.nCompleted),
                    total.image ? Printable(*total.image) : std::string(cNO_IMAGE)});
  text += "\nBy image:\n" + Table(rows, {true, true, false});

  rows = {{"Count", "Completed", "Logger class"}};
  for (const auto& total : summary.byClass)
    rows.push_back(
        {std::to_string(total.tally.nCount), std::to_string(total.tally.nCompleted), ClassText(total.loggerClass)});
  text += "\nBy logger class:\n" + Table(rows, {true, true, false});

  // Empty when no last updates were asked for; a header without rows is not printed then.
  if (!summary.lastUpdates.empty()) {
    rows = {{"Ended", "Port", "USB serial", "Class", "Image", "Result", "Text"}};
    for (const QJsonObject& record : summary.lastUpdates)
      rows.push_back({Field(record, cKEY_ENDED), Field(record, cKEY_PORT), Field(record, cKEY_USB_SERIAL),
                      Field(record, cKEY_LOGGER_CLASS), Field(record, cKEY_IMAGE), Field(record, cKEY_RESULT),
                      TextWithReason(record)});
    const std::size_t nLast = summary.lastUpdates.size();
    text += "\nLast " + (nLast == 1 ? std::string("update") : std::to_string(nLast) + " updates") + ":\n" +
            Table(rows, {false, false, false, true, false, true, false});
  }
  return text;
}

// The damaged lines, the first few by number.
std::string DamagedText(const std::vector<TDamagedLine>& damaged, std::size_t nDamaged) {
  if (nDamaged == 0) return {};
  std::string text;
  text += "\nDamaged lines: " + std::to_string(nDamaged) + " (what is not a whole record is not counted above)\n";
  for (const TDamagedLine& line : damaged)
    text += std::string(cGAP) + "line " + std::to_string(line.nLine) + ": " + line.sReason + "\n";
  // nDamaged counts every damaged line while the list holds the first few, so the difference is
  // what was left unnamed.
  if (nDamaged > damaged.size())
    text += std::string(cGAP) + "and " + std::to_string(nDamaged - damaged.size()) + " more\n";
  return text;
}

}  // namespace

TRecordSummary SummariseRecords(std::istream& in, const TRecordFilter& filter, std::size_t nLastUpdates) {
  TSummariser totals{filter, nLastUpdates};
  // Damaged lines are counted, the first few kept with their reason: a
  // file of nothing but damage must not take memory as it grows.
  const auto Damaged = [&totals](std::size_t nLine, std::string sReason) {
    // The count before this line is compared, so exactly cDAMAGED_NAMED lines are kept, and later
    // ones only raise the count.
    if (totals.summary.nDamaged++ < cDAMAGED_NAMED) totals.summary.damaged.push_back({nLine, std::move(sReason)});
  };
  std::string line;
  bool bTooLong = false;
  // nLine counts blank lines too, so that a damaged line is found in an editor by its number;
  // nLines leaves them out.
  for (std::size_t nLine = 1; ReadLine(in, line, bTooLong); ++nLine) {
    // An overlong line may start with blanks only, while what was dropped held more; it goes on to
    // be reported as damaged.
    if (IsBlank(line) && !bTooLong) continue;
    ++totals.summary.nLines;
    if (bTooLong) {
      Damaged(nLine, "longer than " + std::to_string(cMAX_RECORD_LINE / 1024) + " KiB");
      continue;
    }
    TParsedLine parsed = ParseRecord(line);
    if (parsed.record) {
      totals.Take(*parsed.record);
      continue;
    }
    // A record cut short, and the next one written right after it.
    const std::size_t nStart = line.rfind(RecordStart());
    // The last start in the line is taken, as only the final piece can be whole. A start at 0 is
    // the line that was just refused, so a second try would gain nothing.
    if (nStart != std::string::npos && nStart > 0) {
      const TParsedLine rest = ParseRecord(std::string_view(line).substr(nStart));
      if (rest.record) {
        // Such a line counts twice, as damaged and as a record, so nRecords and nDamaged together
        // can exceed nLines.
        Damaged(nLine, "a record cut short, followed by a whole one (counted)");
        totals.Take(*rest.record);
        continue;
      }
    }
    // The reason given is that of the whole line, not of the piece tried after it.
    Damaged(nLine, std::move(parsed.sReason));
  }
  return totals.Finish();
}

std::string SummaryText(const TRecordSummary& summary, const std::string& sFile) {
  std::string text = "Record file: " + Printable(sFile) + "\n";
  text += "Updates: " + std::to_string(summary.nMatched);
  // Said only when the filter left something out, as in "Updates: 3 of 10 match, 2 completed,
  // ended ...".
  if (summary.nMatched != summary.nRecords) text += " of " + std::to_string(summary.nRecords) + " match";
  if (summary.nMatched > 0) {
    text += ", " + std::to_string(summary.nCompleted) + " completed, ended " + Printable(summary.sFirstEnded) +
            " to " + Printable(summary.sLastEnded);
  }
  text += "\n";

  if (summary.nMatched > 0) text += TablesText(summary);
  // Damage is shown even when no record matches, because the filter does not apply to lines that
  // could not be read.
  text += DamagedText(summary.damaged, summary.nDamaged);
  return text;
}

std::string SummaryJson(const TRecordSummary& summary, const std::string& sFile) {
  QJsonArray byResult;
  for (const auto& total : summary.byResult)
    byResult.append(QJsonObject{{cKEY_RESULT, total.iResult},
                                {cKEY_TEXT, QString::fromStdString(ResultLabel(total.iResult))},
                                {cKEY_COUNT, static_cast<qint64>(total.nCount)}});
  // Works on its own copy of the object, which arrives with its key fields, and adds the two
  // counts that images and classes share.
  const auto Tally = [](QJsonObject object, const TTally& tally) {
    object.insert(cKEY_COUNT, static_cast<qint64>(tally.nCount));
    object.insert(cKEY_COMPLETED, static_cast<qint64>(tally.nCompleted));
    return object;
  };
  QJsonArray byImage;
  for (const auto& total : summary.byImage) byImage.append(Tally({{cKEY_IMAGE, JsonOr(total.image)}}, total.tally));
  QJsonArray byClass;
  for (const auto& total : summary.byClass) {
    const std::optional<std::string> name = total.loggerClass ? std::optional<std::string>(
                                                                    DeviceClassText(static_cast<std::uint16_t>(
                                                                                        *total.loggerClass & 0xFFFF),
                                                                                    cCODE_UNKNOWN))
                                                              : std::nullopt;
    // An unknown class has null for both its number and its name.
    byClass.append(Tally({{cKEY_LOGGER_CLASS, total.loggerClass ? QJsonValue(*total.loggerClass) : QJsonValue()},
                          {cKEY_NAME, JsonOr(name)}},
                         total.tally));
  }
  QJsonArray lastUpdates;
  // The records go out as they were read, with any keys this code does not know.
  for (const QJsonObject& record : summary.lastUpdates) lastUpdates.append(record);
  // Holds the named lines only; damaged_count gives the full number.
  QJsonArray damaged;
  for (const auto& line : summary.damaged)
    damaged.append(QJsonObject{{cKEY_LINE, static_cast<qint64>(line.nLine)},
                               {cKEY_REASON, QString::fromStdString(line.sReason)}});
  // The times stay empty when no record matched, and null says so more clearly than an empty text.
  const auto Time = [](const std::string& sTime) {
    return sTime.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(sTime));
  };
  const QJsonObject object{{cKEY_FILE, QString::fromStdString(sFile)},
                           {cKEY_LINES, static_cast<qint64>(summary.nLines)},
                           {cKEY_RECORDS, static_cast<qint64>(summary.nRecords)},
                           {cKEY_MATCHED, static_cast<qint64>(summary.nMatched)},
                           {cKEY_COMPLETED, static_cast<qint64>(summary.nCompleted)},
                           {cKEY_FIRST_ENDED, Time(summary.sFirstEnded)},
                           {cKEY_LAST_ENDED, Time(summary.sLastEnded)},
                           {cKEY_BY_RESULT, byResult},
                           {cKEY_BY_IMAGE, byImage},
                           {cKEY_BY_LOGGER_CLASS, byClass},
                           {cKEY_LAST_UPDATES, lastUpdates},
                           {cKEY_DAMAGED, damaged},
                           {cKEY_DAMAGED_COUNT, static_cast<qint64>(summary.nDamaged)}};
  // The compact form has no line breaks of its own, so the whole summary is one line.
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

}  // namespace vortel::cli
