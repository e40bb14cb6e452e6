// The record summed up: totals, filters, damaged lines, the times of
// --since and --until, and what the summary prints.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/record/uRecord.h"
#include "cli/record/uRecordSummary.h"
#include "frontend/uNotifyText.h"
#include "link/uNotifications.h"

namespace vortel::cli {
namespace {

// One update in short form. The image and the class are JSON values so that a fixture can give
// null for what the update did not learn.
struct TFixtureRecord {
  std::string sPort;
  std::string sEnded;
  int iResult;
  QJsonValue image;
  QJsonValue loggerClass;
  std::string sSerial;  // empty: no USB adapter
  std::string sText = "text";
};

// A record line as the bench writes it, the port first, with the fields the
// summary reads.
std::string Line(const TFixtureRecord& r) {
  // A QJsonDocument holds an array or an object, not a bare string, so the port is wrapped in an
  // array and the brackets are cut off below: ["mon-done"] leaves "mon-done" with its quotes and
  // escapes.
  const QByteArray port = QJsonDocument(QJsonArray{QString::fromStdString(r.sPort)}).toJson(QJsonDocument::Compact);
  QJsonObject o{{"started", QString::fromStdString(r.sEnded)},
                {"ended", QString::fromStdString(r.sEnded)},
                {"result", r.iResult},
                {"text", QString::fromStdString(r.sText)},
                {"logger_class", r.loggerClass},
                {"image", r.image}};
  // Without an adapter the key is left out, not written empty.
  if (!r.sSerial.empty()) o.insert("usb_serial", QString::fromStdString(r.sSerial));
  // QJsonObject sorts its keys, which would put the port in the middle. The rest is therefore
  // written on its own, and its opening brace is dropped to join it behind the port.
  const std::string rest = QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
  return "{\"port\":" + port.mid(1, port.size() - 2).toStdString() + "," + rest.substr(1);
}

std::string Lines(const std::vector<TFixtureRecord>& records) {
  std::string text;
  for (const auto& r : records) text += Line(r) + "\n";
  return text;
}

// The default of 10 exceeds the six updates of cWEEK, so lastUpdates then holds all that matched.
TRecordSummary Summarise(const std::string& text, const TRecordFilter& filter = {}, std::size_t nLast = 10) {
  std::istringstream in(text);
  return SummariseRecords(in, filter, nLast);
}

// Reads the ports from lastUpdates, not from a full list of matches, so it names the whole
// selection as long as nLast is not smaller than nMatched.
std::vector<std::string> Ports(const TRecordSummary& summary) {
  std::vector<std::string> ports;
  for (const auto& o : summary.lastUpdates) ports.push_back(o.value("port").toString().toStdString());
  return ports;
}

// Has to stand before cWEEK, which copies it: objects at namespace scope in one source file are
// initialised in the order they are defined.
const QJsonValue cNULL(QJsonValue::Null);

// A time of this machine's zone with its offset, as the bench writes it.
std::string Local(int iDay, const char* pTime) {
  // The offset depends on the machine running the test, so expected times are built with this
  // function too instead of being spelled out.
  return IsoTime(QDateTime(QDate(2024, 5, iDay), QTime::fromString(QString::fromLatin1(pTime), Qt::ISODate)));
}

// A week of a bench, one update a line, ports named after what they show.
const std::vector<TFixtureRecord> cWEEK = {
    {"mon-done", Local(6, "09:00:00"), 0, "2.08", 26117, "SN1"},
    {"mon-no-update", Local(6, "23:59:59"), cEX_NO_UPDATE, cNULL, 26122, "SN2"},
    {"tue-done", Local(7, "10:00:00"), 0, "2.08", 26117, "SN3"},
    {"wed-silent", Local(8, "14:00:00"), cEX_NO_ANSWER, cNULL, cNULL, "SN1"},
    {"wed-old-image", Local(8, "14:00:01"), 0, "1.04", 26113, ""},
    {"thu-done-utc", "2024-05-09T08:00:00Z", 0, "2.08", 26117, "SN4"},
};

TEST(RecordSummary, TotalsByResultImageAndClass) {
  const TRecordSummary s = Summarise(Lines(cWEEK), {}, 2);
  EXPECT_EQ(s.nLines, 6u);
  EXPECT_EQ(s.nRecords, 6u);
  EXPECT_EQ(s.nMatched, 6u);
  EXPECT_EQ(s.nCompleted, 4u);
  EXPECT_EQ(s.sFirstEnded, Local(6, "09:00:00"));
  // The text comes back as the file has it: the Z stays, where IsoTime would have written +00:00.
  EXPECT_EQ(s.sLastEnded, "2024-05-09T08:00:00Z");
  ASSERT_EQ(s.byResult.size(), 3u);
  EXPECT_EQ((std::vector<std::pair<int, std::size_t>>{{s.byResult[0].iResult, s.byResult[0].nCount},
                                                      {s.byResult[1].iResult, s.byResult[1].nCount},
                                                      {s.byResult[2].iResult, s.byResult[2].nCount}}),
            (std::vector<std::pair<int, std::size_t>>{{0, 4}, {cEX_NO_ANSWER, 1}, {cEX_NO_UPDATE, 1}}));
  // Most updates first; no image last among equals.
  ASSERT_EQ(s.byImage.size(), 3u);
  // 2.08 was sent on Monday, Tuesday and Thursday, and all three updates completed.
  EXPECT_EQ(s.byImage[0].image, "2.08");
  EXPECT_EQ(s.byImage[0].tally.nCount, 3u);
  EXPECT_EQ(s.byImage[0].tally.nCompleted, 3u);
  // The two updates without an image, mon-no-update and wed-silent, form a group of their own.
  // With 2 updates it comes before 1.04 with 1: the count decides first, and a missing image goes
  // last just among equal counts.
  EXPECT_FALSE(s.byImage[1].image.has_value());
  EXPECT_EQ(s.byImage[1].tally.nCount, 2u);
  EXPECT_EQ(s.byImage[1].tally.nCompleted, 0u);
  EXPECT_EQ(s.byImage[2].image, "1.04");
  ASSERT_EQ(s.byClass.size(), 4u);
  EXPECT_EQ(s.byClass[0].loggerClass, 26117);
  EXPECT_EQ(s.byClass[0].tally.nCount, 3u);
  // The remaining three groups have one update each, so the class number decides: 26113 comes
  // before 26122 although the file has them the other way round, and the unknown class is last.
  EXPECT_EQ(s.byClass[1].loggerClass, 26113);
  EXPECT_EQ(s.byClass[2].loggerClass, 26122);
  EXPECT_FALSE(s.byClass[3].loggerClass.has_value());
  // The last two, newest last.
  EXPECT_EQ(Ports(s), (std::vector<std::string>{"wed-old-image", "thu-done-utc"}));
  // A limit of 0 keeps no updates.
  EXPECT_TRUE(Summarise(Lines(cWEEK), {}, 0).lastUpdates.empty());
}

TEST(RecordSummary, FiltersTakeTheUpdatesThatPass) {
  const auto Since = [](const char* pText) {
    // The second argument tells which end of the range the text stands for: false gives the start
    // of the day or second named, true the moment just after it.
    return [=](TRecordFilter& f) { f.since = ParseRecordTime(pText, false); };
  };
  const auto Until = [](const char* pText) {
    return [=](TRecordFilter& f) { f.until = ParseRecordTime(pText, true); };
  };
  struct TCase {
    const char* pWhat;
    std::vector<std::function<void(TRecordFilter&)>> set;
    std::vector<std::string> ports;
  };
  // The upper limit itself is excluded. Until 14:00 becomes 14:00:01, so wed-silent at 14:00:00 is
  // in and wed-old-image one second later is out. In the offset case, 09:59:59+02:00 is 07:59:59
  // UTC and the end becomes 08:00:01 UTC, which leaves room for thu-done-utc at 08:00:00.
  const std::vector<TCase> cases = {
      {"since a day: from its start", {Since("2024-05-08")}, {"wed-silent", "wed-old-image", "thu-done-utc"}},
      {"until a day: to its end", {Until("2024-05-06")}, {"mon-done", "mon-no-update"}},
      {"until a time: that second included",
       {Until("2024-05-08T14:00")},
       {"mon-done", "mon-no-update", "tue-done", "wed-silent"}},
      {"an offset is a point in time",
       {Since("2024-05-09T09:59:59+02:00"), Until("2024-05-09T10:00+02:00")},
       {"thu-done-utc"}},
      {"a result code", {[](TRecordFilter& f) { f.results = {cEX_NO_UPDATE}; }}, {"mon-no-update"}},
      {"completed or a code",
       {[](TRecordFilter& f) {
         // Codes in the set are alternatives, as are serial numbers; filters of different kinds
         // must all pass. That is why the last case drops mon-no-update, which failed but ended
         // before the 7th.
         f.results = {0, cEX_NO_ANSWER};
       }},
       {"mon-done", "tue-done", "wed-silent", "wed-old-image", "thu-done-utc"}},
      {"failed", {[](TRecordFilter& f) { f.bFailed = true; }}, {"mon-no-update", "wed-silent"}},
      {"USB serial numbers",
       {[](TRecordFilter& f) {
         f.usbSerials = {"SN1", "SN4"};
       }},
       {"mon-done", "wed-silent", "thu-done-utc"}},
      {"all of them at once", {Since("2024-05-07"), [](TRecordFilter& f) { f.bFailed = true; }}, {"wed-silent"}},
  };
  for (const auto& c : cases) {
    // A fresh filter for each case, so that no condition carries over to the next.
    TRecordFilter filter;
    for (const auto& set : c.set) set(filter);
    const TRecordSummary s = Summarise(Lines(cWEEK), filter);
    EXPECT_EQ(Ports(s), c.ports) << c.pWhat;
    EXPECT_EQ(s.nMatched, c.ports.size()) << c.pWhat;
    // nRecords counts the whole records read, before the filter, so it stays at six whatever
    // matches.
    EXPECT_EQ(s.nRecords, cWEEK.size()) << c.pWhat;
  }
}

TEST(RecordSummary, DamagedLinesAreNamedAndTheRestCounts) {
  const std::string whole = Line(cWEEK[0]);
  // 70 bytes end before the "result" key and the closing brace, so the piece is neither whole JSON
  // nor a record.
  const std::string cut = whole.substr(0, 70);
  const std::string text = whole + "\n" +                 // 1
                           cut + "\n" +                   // 2: cut short
                           "\n" +                         // 3: blank, not counted
                           cut + Line(cWEEK[2]) + "\n" +  // 4: cut, then the next record
                           "[1,2]\n" +                    // 5
                           R"({"port":"p","ended":"2024-05-06T09:00:00Z"})"
                           "\n" +  // 6: no result
                           R"({"port":"p","result":0,"ended":"Monday"})"
                           "\n" +  // 7: no time
                           std::string(40, '\0') +
                           "\n" +  // 8: zeros of a lost write
                           "{\"port\":\"" + std::string(cMAX_RECORD_LINE, 'x') + "\"}\n" +  // 9
                           Line(cWEEK[4]) + "\n" +                                          // 10
                           cut;                                                             // 11: the end of the file
  const TRecordSummary s = Summarise(text);
  EXPECT_EQ(s.nLines, 10u);
  EXPECT_EQ(s.nRecords, 3u);
  EXPECT_EQ(Ports(s), (std::vector<std::string>{"mon-done", "tue-done", "wed-old-image"}));
  // The numbers are positions in the file, blank lines included, so that an editor finds the line:
  // the last one is 11 although nLines is 10.
  const std::vector<std::pair<std::size_t, std::string>> expected = {
      {2, "not whole JSON"},
      {4, "a record cut short, followed by a whole one (counted)"},
      {5, "JSON, but not an object"},
      {6, "not a record: no \"result\" number"},
      {7, "not a record: no \"ended\" time"},
      {8, "not whole JSON"},
      {9, "longer than 64 KiB"},
      {11, "not whole JSON"}};
  // Stops the test on a wrong count, since the loop below indexes both lists.
  ASSERT_EQ(s.damaged.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(s.damaged[i].nLine, expected[i].first);
    // Just the start of the reason is compared, so further detail may follow it.
    EXPECT_EQ(s.damaged[i].sReason.rfind(expected[i].second, 0), 0u) << s.damaged[i].sReason;
  }
  // The last line whole without its line end is a record.
  EXPECT_EQ(Summarise(whole).nRecords, 1u);
}

// A number that is no whole number in its field's range, or a key given
// twice, makes the line damaged: it must never count, least of all as a
// completed update.
TEST(RecordSummary, NumbersOutOfRangeAndKeysTwiceAreDamage) {
  // The object is left open; each case adds its fields and the closing brace.
  const std::string sHead = R"({"port":"p","ended":"2024-05-06T09:00:00Z",)";
  struct TCase {
    std::string sFields;
    std::string sReason;
  };
  const std::string sResult = "not a record: \"result\" is not a whole number from 0 to 255";
  const std::vector<TCase> cases = {
      {R"("result":20.5)", sResult},
      {R"("result":2147483648)", sResult},
      {R"("result":4294967296)", sResult},
      {R"("result":1e300)", sResult},
      {R"("result":1e-7)", sResult},
      {R"("result":-1)", sResult},
      {R"("result":256)", sResult},
      {R"("result":"0")", "not a record: no \"result\" number"},
      {R"("result":40,"result":0)", "not a record: \"result\" given twice"},
      {R"("result":0,"text":"a","text":"b")", "not a record: \"text\" given twice"},
      {R"("result":0,"re\u0073ult":0)", "not a record: a key given twice"},
      {R"("result":0,"logger_class":26117.5)",
       "not a record: \"logger_class\" is not a whole number from 0 to 65535"},
      {R"("result":0,"logger_class":65536)", "not a record: \"logger_class\" is not a whole number from 0 to 65535"},
      {R"("result":0,"platform":-1)", "not a record: \"platform\" is not a whole number from 0 to 65535"},
      {R"("result":0,"print":"17")", "not a record: \"print\" is not a whole number from 0 to 65535"},
      {R"("result":0,"repeats":0.5)", "not a record: \"repeats\" is not a whole number from 0 to 2147483647"},
      {R"("result":0,"failed_attempts":1e10)",
       "not a record: \"failed_attempts\" is not a whole number from 0 to 2147483647"},
      {R"("result":0,"seconds":-3)", "not a record: \"seconds\" is not a number of seconds"},
  };
  // Filtering for completed updates makes a bad line that was read as result 0 show up in nMatched
  // as well.
  TRecordFilter completed;
  ASSERT_TRUE(AddResultFilter("completed", completed));
  for (const auto& c : cases) {
    const std::string line = sHead + c.sFields + "}\n";
    SCOPED_TRACE(line);
    const TRecordSummary s = Summarise(line, completed);
    EXPECT_EQ(s.nRecords, 0u);
    EXPECT_EQ(s.nMatched, 0u);
    EXPECT_EQ(s.nCompleted, 0u);
    // The damage must be reported once per line, and the reason is read from the first entry
    // below.
    ASSERT_EQ(s.damaged.size(), 1u);
    EXPECT_EQ(s.damaged[0].sReason, c.sReason);
  }
  // What is in range is a record: 1e0 is the whole number 1, null is a field
  // the update did not learn, and nested objects may repeat keys of their own.
  for (const std::string fields : {R"("result":255)", R"("result":1e0,"logger_class":null,"seconds":0.4)",
                                   R"("result":0,"platform":65535,"extra":{"result":1,"result":2})"}) {
    // Summarised without a filter, as these results are not all 0. The inner "result" keys must
    // neither count as repeats nor replace the outer one.
    const TRecordSummary s = Summarise(sHead + fields + "}\n");
    EXPECT_EQ(s.nRecords, 1u) << fields;
    EXPECT_EQ(s.nDamaged, 0u) << fields << (s.damaged.empty() ? "" : s.damaged[0].sReason);
  }
}

// A file of nothing but damage: every damaged line is counted, only the
// first few are kept (memory must not grow with the file), and both the text
// and the JSON name those and count the rest.
TEST(RecordSummary, DamagedLinesKeptAreBounded) {
  constexpr std::size_t cDAMAGED = 50000;
  std::string text;
  // Each damaged line is two bytes, the x and its line break, so the text grows without
  // reallocating.
  text.reserve(cDAMAGED * 2);
  for (std::size_t i = 0; i < cDAMAGED; ++i) text += "x\n";
  // The good record comes after all the damage: reading must go on once the list of kept lines is
  // full.
  const TRecordSummary s = Summarise(text + Line(cWEEK[0]) + "\n");
  EXPECT_EQ(s.nRecords, 1u);
  EXPECT_EQ(s.nDamaged, cDAMAGED);
  ASSERT_EQ(s.damaged.size(), cDAMAGED_NAMED);
  // The first lines are kept, not the latest. Lines count from 1, so the last one kept has the
  // same number as the size of the list.
  EXPECT_EQ(s.damaged.back().nLine, cDAMAGED_NAMED);
  const std::string summary = SummaryText(s, "bench.jsonl");
  EXPECT_NE(summary.find("Damaged lines: " + std::to_string(cDAMAGED) + " "), std::string::npos) << summary;
  // The rest is the total less those named, so the two figures always add up to nDamaged.
  EXPECT_NE(summary.find("  and " + std::to_string(cDAMAGED - cDAMAGED_NAMED) + " more\n"), std::string::npos)
      << summary;
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(SummaryJson(s, "bench.jsonl"))).object();
  EXPECT_EQ(o.value("damaged").toArray().size(), static_cast<qsizetype>(cDAMAGED_NAMED));
  // The length of the array is bounded, so a script has to take the total from damaged_count.
  EXPECT_EQ(o.value("damaged_count").toInteger(), static_cast<qint64>(cDAMAGED));
}

TEST(RecordTime, DaysTimesAndOffsets) {
  const QTime midnight(0, 0);
  // Without an offset the text means local time, as does a QDateTime built without a zone.
  EXPECT_EQ(ParseRecordTime("2024-05-06", false), QDateTime(QDate(2024, 5, 6), midnight));
  // As an upper limit a day becomes the midnight that follows it, which takes in its last second.
  EXPECT_EQ(ParseRecordTime("2024-05-06", true), QDateTime(QDate(2024, 5, 7), midnight));
  // Spaces around the text are ignored, and a space may stand in place of the T.
  EXPECT_EQ(ParseRecordTime(" 2024-05-06 14:00 ", false), QDateTime(QDate(2024, 5, 6), QTime(14, 0)));
  // A time moves on by one second as an upper limit, from 14:00:30 to 14:00:31.
  EXPECT_EQ(ParseRecordTime("2024-05-06T14:00:30", true), QDateTime(QDate(2024, 5, 6), QTime(14, 0, 31)));
  EXPECT_EQ(ParseRecordTime("2024-05-06T14:00+02:00", false)->toUTC(),
            QDateTime(QDate(2024, 5, 6), QTime(12, 0), QTimeZone::utc()));
  // Nothing is guessed or carried over: month 13 and hour 25 give no time at all, and neither does
  // a day in another notation.
  for (const char* pBad : {"", "yesterday", "2024-13-01", "2024-05-06T25:00", "6.5.2024"})
    EXPECT_FALSE(ParseRecordTime(pBad, false)) << pBad;
}

TEST(RecordSummary, ResultsAreLabelledForAnyCode) {
  EXPECT_EQ(ResultLabel(0), "completed");
  EXPECT_EQ(ResultLabel(cEX_NO_UPDATE), ResultText(cEX_NO_UPDATE, "PORT"));
  EXPECT_EQ(ResultLabel(cEX_NO_ANSWER), "Repeat update because communication error! (the repeats ran out)");
  // 128 plus a signal number is how a shell reports a program ended by a signal; 9 is SIGKILL.
  EXPECT_EQ(ResultLabel(128 + 9), "the update program was ended by SIGKILL");
  // A code this program does not know yet still gets the shared table's word.
  EXPECT_EQ(ResultLabel(99), ResultText(99, "PORT"));

  TRecordFilter filter;
  // Calls add to the same filter: "completed" puts in code 0 and "44" its number, while "failed"
  // sets a flag because it stands for no single code.
  for (const char* pGood : {"completed", "failed", "44"}) EXPECT_TRUE(AddResultFilter(pGood, filter)) << pGood;
  EXPECT_EQ(filter.results, (std::set<std::int32_t>{0, 44}));
  EXPECT_TRUE(filter.bFailed);
  // The whole text has to be a number: 4x is refused, not read as 4.
  for (const char* pBad : {"", "-1", "ok", "4x"}) EXPECT_FALSE(AddResultFilter(pBad, filter)) << pBad;
}

TEST(RecordSummary, TextShowsWhatTheFileHoldsEscaped) {
  std::vector<TFixtureRecord> records = cWEEK;
  records[1].sText = "clear\x1b[2J";
  // The literal is split because a hex escape takes in all hex digits that follow: unsplit, the 3
  // and the 1 would become part of \x9b.
  records[1].sPort =
      "port\xc2\x9b"
      "31m";  // U+009B, a terminal's CSI
  const std::string text = SummaryText(Summarise(Lines(records) + "{\n"), "bench.jsonl");
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  // U+009B takes two bytes in UTF-8, so a check for bytes below 0x20 alone would let it through to
  // the terminal.
  EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos);
  EXPECT_NE(text.find("clear\\x1B[2J"), std::string::npos) << text;
  EXPECT_NE(text.find("port\\u009B31m"), std::string::npos) << text;
  EXPECT_NE(text.find("Updates: 6, 4 completed, ended " + Local(6, "09:00:00") + " to 2024-05-09T08:00:00Z"),
            std::string::npos)
      << text;
  // Here the count comes first and then the result code; in the image and class tables below, the
  // updates are followed by how many of them completed.
  EXPECT_NE(text.find("      4       0  completed\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  3          3  2.08\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  3          3  26117 VL-M117\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Damaged lines: 1 "), std::string::npos) << text;
  EXPECT_NE(text.find("  line 7: not whole JSON"), std::string::npos) << text;

  // No update of the week ended with this code. The text then stops after the count of matches,
  // without empty tables.
  TRecordFilter none;
  none.results = {cEX_WRONG_ANSWER};
  const std::string empty = SummaryText(Summarise(Lines(records), none), "bench.jsonl");
  EXPECT_EQ(empty, "Record file: bench.jsonl\nUpdates: 0 of 6 match\n");
}

TEST(RecordSummary, JsonForScripts) {
  const std::string json = SummaryJson(Summarise(Lines(cWEEK) + "x\n", {}, 1), "bench.jsonl");
  ASSERT_EQ(json.back(), '\n');
  // The first line break is also the last character, so the whole summary is one line for a script
  // to read.
  EXPECT_EQ(json.find('\n'), json.size() - 1);
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
  EXPECT_EQ(o.value("file").toString(), "bench.jsonl");
  EXPECT_EQ(o.value("matched").toInt(), 6);
  EXPECT_EQ(o.value("completed").toInt(), 4);
  const QJsonObject firstResult = o.value("by_result").toArray().first().toObject();
  // The default of -1 keeps a missing key apart from the real result 0.
  EXPECT_EQ(firstResult.value("result").toInt(-1), 0);
  EXPECT_EQ(firstResult.value("count").toInt(), 4);
  EXPECT_EQ(firstResult.value("text").toString(), "completed");
  const QJsonObject firstClass = o.value("by_logger_class").toArray().first().toObject();
  EXPECT_EQ(firstClass.value("name").toString(), "VL-M117");
  // The array keeps the order of byImage, where the group without an image is second; its image is
  // an explicit null here.
  EXPECT_TRUE(o.value("by_image").toArray().at(1).toObject().value("image").isNull());
  ASSERT_EQ(o.value("last_updates").toArray().size(), 1);
  EXPECT_EQ(o.value("last_updates").toArray().first().toObject().value("port").toString(), "thu-done-utc");
  EXPECT_EQ(o.value("damaged").toArray().first().toObject().value("line").toInt(), 7);
}

}  // namespace
}  // namespace vortel::cli
