// The record of a service bench summed up: of the updates that pass the
// filters, the totals by result, by image and by logger class, and the last
// updates. A line that is not a whole record (cut short by a power loss,
// spoilt by hand) is counted and named, never fatal: the rest of the file
// still counts.
#pragma once

#include <QDateTime>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <istream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vortel::cli {

// Which updates a summary takes: those that ended within the times, with
// one of the results and through one of the USB adapters given. What is not
// given does not filter.
struct TRecordFilter {
  std::optional<QDateTime> since;  // ended at or after
  std::optional<QDateTime> until;  // ended before
  std::set<std::int32_t> results;
  bool bFailed = false;  // any result but 0, besides those in results
  std::set<std::string> usbSerials;
};

// A time of --since or --until, in local time unless it carries its offset:
// "2024-05-06", "2024-05-06T14:00", "2024-05-06 14:00:30", "...+02:00". A
// day alone is its start for since and the start of the next day for until,
// so that "--until 2024-05-10" takes that day in. None when it is no time.
std::optional<QDateTime> ParseRecordTime(const std::string& sText, bool bUntil);

// Adds a value of --result to the filter: a result code, "completed" (0) or
// "failed" (any other); false when it is none of these.
bool AddResultFilter(const std::string& sValue, TRecordFilter& filter);

// What a result stands for in a summary: "completed" for 0, else the text
// of the exit status the update alone would have had.
std::string ResultLabel(std::int32_t iResult);

struct TDamagedLine {
  std::size_t nLine = 0;  // counted from 1
  std::string sReason;
};

// Updates counted under one key, and how many of them completed.
struct TTally {
  std::size_t nCount = 0;
  std::size_t nCompleted = 0;
};

struct TResultTotal {
  std::int32_t iResult = 0;
  std::size_t nCount = 0;
};

struct TImageTotal {
  std::optional<std::string> image;  // none: no image was sent
  TTally tally;
};

struct TClassTotal {
  std::optional<std::int32_t> loggerClass;  // none: the update did not learn it
  TTally tally;
};

struct TRecordSummary {
  std::size_t nLines = 0;    // lines read, blank ones not counted
  std::size_t nRecords = 0;  // whole records among them
  std::size_t nMatched = 0;  // records that passed the filter
  std::size_t nCompleted = 0;
  // The earliest and latest end of the records matched, as they wrote it.
  std::string sFirstEnded;
  std::string sLastEnded;
  // By result code; by image and by logger class, most updates first.
  std::vector<TResultTotal> byResult;
  std::vector<TImageTotal> byImage;
  std::vector<TClassTotal> byClass;
  // The last records matched, in the order of the file (newest last).
  std::deque<QJsonObject> lastUpdates;
  // How many lines were damaged, and the first cDAMAGED_NAMED of them.
  std::size_t nDamaged = 0;
  std::vector<TDamagedLine> damaged;
};

// The longest line taken for a record; a longer one is damaged.
inline constexpr std::size_t cMAX_RECORD_LINE = std::size_t{64} * 1024;
// The damaged lines a summary names; the rest are counted.
inline constexpr std::size_t cDAMAGED_NAMED = 10;
// Default of --last.
inline constexpr std::size_t cDEFAULT_LAST_UPDATES = 10;

// Reads a record file from in to its end.
TRecordSummary SummariseRecords(std::istream& in, const TRecordFilter& filter, std::size_t nLastUpdates);

// The summary for a person: totals, the last updates, then the damaged
// lines (the first few by number). sFile names the file read.
std::string SummaryText(const TRecordSummary& summary, const std::string& sFile);
// The summary as one JSON object on one line, for scripts.
std::string SummaryJson(const TRecordSummary& summary, const std::string& sFile);

}  // namespace vortel::cli
