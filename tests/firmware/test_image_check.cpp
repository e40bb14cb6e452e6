// The check that an image can be sent whole: what each kind of line gives,
// the order in which an image's lines are checked, and the words a person
// reads about a refused firmware file.
#include "firmware/uFWVersions.h"
#include "firmware/uFlash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vortel {
namespace {

// A record of count bytes 0, 1, 2, ... at the address, as a line.
std::string Record(std::uint8_t count, std::uint16_t address, std::uint8_t type = cHEX_TYPE_DATA) {
  // The record starts zeroed and its checksum byte is left alone, because BuildHexLine works the
  // checksum out itself. Callers here pass counts up to 64, the most a record holds.
  THexRecord record{};
  record[cHEX_COUNT] = count;
  // The address is stored high byte first, so 0x1040 becomes 10 then 40 and the line reads
  // ":..1040..".
  record[cHEX_ADDRESS_HIGH] = static_cast<std::uint8_t>(address >> 8);
  record[cHEX_ADDRESS_LOW] = static_cast<std::uint8_t>(address & 0xFF);
  record[cHEX_TYPE] = type;
  for (std::size_t i = 0; i < count; ++i) record[cHEX_DATA + i] = static_cast<std::uint8_t>(i);
  std::string line;
  EXPECT_TRUE(BuildHexLine(record, line));
  return line;
}

// The same record with its data bytes counting down from 0xFF.
std::string OtherData(const std::string& line) {
  THexRecord record{};
  EXPECT_TRUE(ParseHexLine(line, record));
  // Count, address and type stay, so the new line covers the same addresses. A byte i becomes 255
  // - i, which can never equal i, so the data differs at each position (00..3F becomes FF..C0).
  for (std::size_t i = 0; i < record[cHEX_COUNT]; ++i) record[cHEX_DATA + i] = static_cast<std::uint8_t>(0xFF - i);
  std::string other;
  EXPECT_TRUE(BuildHexLine(record, other));
  return other;
}

std::string Lower(std::string line) {
  // Digits and the ':' are left as they are, so this spoils a line only if it has a letter in it.
  // cDATA has some, from data byte 0A on.
  for (char& ch : line)
    if (ch >= 'A' && ch <= 'F') ch = static_cast<char>(ch - 'A' + 'a');
  return line;
}

// The line with a NUL in place of character i.
std::string WithNul(std::string line, std::size_t i) {
  // Replacing a character instead of inserting one keeps the length that the byte count calls for,
  // so only the character itself can be the reason for a refusal. i must lie within the line.
  line[i] = '\0';
  return line;
}

// Covers 1000..103F in 139 characters and ends in the checksum D0. The overlap cases below are
// worked out from this range.
const std::string cDATA = Record(64, 0x1000);
const std::string cEOF(cHEX_END_OF_FILE);

struct TLineCase {
  const char* name;
  std::string line;
  // None stands both for a line that is sent and for a start address record that is passed over.
  TImageFault fault;
};

// The line is judged without knowing its place in the image, so even a proper end-of-file record
// gives EarlyEnd here; the last line is a matter for CheckFirmwareImage. At the upper limit, 64
// bytes from FFC0 end exactly at FFFF, while from FFC1 the last byte would fall on 10000.
TEST(CheckHexLine, SendsFullDataRecordsPassesOverStartAddressesRefusesTheRest) {
  std::string badChecksum = cDATA;
  // Swaps the last digit for another valid upper-case one (D0 becomes D1), so length and digits
  // stay right and only the sum is wrong.
  badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
  const TLineCase cases[] = {
      {"64-byte data record", cDATA, TImageFault::None},
      {"the last record that fits", Record(64, 0xFFC0), TImageFault::None},
      {"a record past FFFF", Record(64, 0xFFC1), TImageFault::PastEnd},
      {"a record from FFFF", Record(64, 0xFFFF), TImageFault::PastEnd},
      {"start segment address", ":0400000300001000E9", TImageFault::None},
      {"start linear address", ":04000005000001C135", TImageFault::None},
      {"16-byte data record", Record(16, 0x1000), TImageFault::DataCount},
      {"63-byte data record", Record(63, 0x1000), TImageFault::DataCount},
      {"empty data record", Record(0, 0x1000), TImageFault::DataCount},
      {"extended segment address", ":020000021000EC", TImageFault::ExtendedAddress},
      {"extended linear address", ":020000040000FA", TImageFault::ExtendedAddress},
      {"end of file", cEOF, TImageFault::EarlyEnd},
      {"end of file with data", Record(64, 0x1000, cHEX_TYPE_END_OF_FILE), TImageFault::EarlyEnd},
      {"type 6", Record(0, 0, 6), TImageFault::UnknownType},
      {"type 0xFF", Record(64, 0, 0xFF), TImageFault::UnknownType},
      {"empty line", "", TImageFault::NotARecord},
      {"lower case", Lower(cDATA), TImageFault::NotARecord},
      {"bad checksum", badChecksum, TImageFault::NotARecord},
      {"trailing blank", cDATA + " ", TImageFault::NotARecord},
      {"CR", cDATA + "\r", TImageFault::NotARecord},
      {"NUL", WithNul(cDATA, 30), TImageFault::NotARecord},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckHexLine(c.line), c.fault) << c.name;
}

// FileLines and SelectedFirmware are globals that outlive a test. They are reset on both sides, so
// that neither earlier tests nor these leave an image behind for the next one.
class ImageCheck : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    FileLines.clear();
    SelectedFirmware = cFW_NONE;
  }
};

// A last line that is not the end-of-file record is reported even if an earlier line is faulty
// too. NoRecords for an image without data is reported at the index of its last line, or at -1
// when there are no lines.
TEST_F(ImageCheck, LastLineFirstThenTheFirstFaultyLineBeforeIt) {
  struct TCase {
    const char* name;
    std::vector<std::string> lines;
    TImageFault fault;
    std::int32_t iLine;
  };
  // Starts right after cDATA's last byte, 103F, so its only fault is the count of 16.
  const std::string cSHORT = Record(16, 0x1040);
  // A record at address a covers a..a+63. Records at 1000 and 103F share the byte 103F, and those
  // at 1040 and 1001 share 1040; 1000, 1040 and 1080 only touch. An exact repeat is accepted, but
  // the same address with other data is SameAddress, not Overlap.
  const TCase cases[] = {
      {"no lines", {}, TImageFault::NoRecords, -1},
      {"end of file alone", {cEOF}, TImageFault::NoRecords, 0},
      {"start addresses alone", {":0400000300001000E9", ":04000005000001C135", cEOF}, TImageFault::NoRecords, 2},
      {"data alone", {cDATA}, TImageFault::LastLine, 0},
      {"last line in lower case", {cDATA, ":00000001ff"}, TImageFault::LastLine, 1},
      {"last line empty", {cDATA, ""}, TImageFault::LastLine, 1},
      {"last line before a faulty one", {Lower(cDATA), cSHORT}, TImageFault::LastLine, 1},
      {"first fault wins", {cDATA, cSHORT, Lower(cDATA), cEOF}, TImageFault::DataCount, 1},
      {"fault at line 0", {":020000040000FA", cDATA, cEOF}, TImageFault::ExtendedAddress, 0},
      {"fault right before the end", {cDATA, cDATA, "", cEOF}, TImageFault::NotARecord, 2},
      {"sendable", {cDATA, ":04000005000001C135", Record(64, 0x1040), cEOF}, TImageFault::None, 0},
      // Data records against those before them.
      {"the same record twice", {cDATA, Record(64, 0x1040), cDATA, cEOF}, TImageFault::None, 0},
      {"one address, other data", {cDATA, Record(64, 0x1040), OtherData(cDATA), cEOF}, TImageFault::SameAddress, 2},
      {"overlap from above", {cDATA, Record(64, 0x103F), cEOF}, TImageFault::Overlap, 1},
      {"overlap from below", {Record(64, 0x1040), Record(64, 0x1001), cEOF}, TImageFault::Overlap, 1},
      {"touching from both sides", {Record(64, 0x1040), cDATA, Record(64, 0x1080), cEOF}, TImageFault::None, 0},
      {"overlap at address 0", {Record(64, 0x0000), Record(64, 0x0030), cEOF}, TImageFault::Overlap, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lines are put where a loaded file's lines would be, and cFW_FILE makes the check read
    // them from there.
    FileLines = c.lines;
    const TImageCheck check = CheckFirmwareImage(cFW_FILE);
    EXPECT_EQ(check.fault, c.fault);
    EXPECT_EQ(check.iLine, c.iLine);
    EXPECT_EQ(check.Ok(), c.fault == TImageFault::None);
    EXPECT_EQ(IsLastLineFault(check.fault), c.fault == TImageFault::NoRecords || c.fault == TImageFault::LastLine);
    // With no lines iLine is -1, which the cast below would turn into a huge index.
    if (!check.Ok() && check.iLine >= 0) {
      EXPECT_EQ(check.sLine, c.lines[static_cast<std::size_t>(check.iLine)]);
    }
    const bool bClash = c.fault == TImageFault::SameAddress || c.fault == TImageFault::Overlap;
    EXPECT_EQ(check.iOtherLine, bClash ? 0 : -1);
  }
  // Nothing selected, or a source that does not exist: no lines at all.
  EXPECT_EQ(CheckFirmwareImage(cFW_NONE).fault, TImageFault::NoRecords);
  // FileLines still holds the last case, which would give Overlap, so NoRecords shows that the
  // source number decides and not the lines left over.
  EXPECT_EQ(CheckFirmwareImage(3).fault, TImageFault::NoRecords);
}

// Lines are counted from 0 in the text, and a long one is cut: the 43 characters of the 16-byte
// record appear as the first 20 and three dots.
TEST_F(ImageCheck, TextNamesTheLineAndTheReason) {
  struct TCase {
    std::vector<std::string> lines;
    std::string text;
  };
  // Where several reasons fit, the expected text fixes which one wins. ":4100000300" is also too
  // short for 65 bytes, but its count is named; ":00000001FFclass=1" also has characters that are
  // not hex digits, but what follows the checksum is named. {":020000021000EC", cEOF} has no data
  // either, yet the faulty line comes before NoRecords.
  const TCase cases[] = {
      {{}, "it holds no HEX lines"},
      {{cEOF}, "it holds no data records before the end-of-file record"},
      {{":04000005000001C135", cEOF}, "it holds no data records before the end-of-file record"},
      {{cDATA, ":00000001FF "},
       "HEX line 1 \":00000001FF \" is the last line but not the end-of-file record \":00000001FF\""},
      {{cDATA, Record(16, 0x1040), cEOF},
       "HEX line 1 \":1010400000010203040...\" is a data record of 16 bytes; only data records of 64 bytes can be "
       "sent"},
      {{":020000021000EC", cEOF},
       "HEX line 0 \":020000021000EC\" is an extended address record (type 02); only "
       "16-bit addresses can be sent"},
      {{cEOF, cEOF}, "HEX line 0 \":00000001FF\" is an end-of-file record before the last line"},
      {{":0000000AF6", cEOF}, "HEX line 0 \":0000000AF6\" has record type 0A, which Intel HEX does not define"},
      // A line the codec refuses, with why; bytes that do not print are
      // shown as escapes.
      {{"", cEOF}, "HEX line 0 \"\" is not a valid record: it is empty"},
      {{" :00000003FD", cEOF}, "HEX line 0 \" :00000003FD\" is not a valid record: it does not start with ':'"},
      {{":0000000efd", cEOF}, "HEX line 0 \":0000000efd\" is not a valid record: it has lower-case hex digits"},
      {{":00000001FFclass=1", cEOF},
       "HEX line 0 \":00000001FFclass=1\" is not a valid record: it has characters after its checksum"},
      {{"00000=03FD", cEOF}, "HEX line 0 \"00000=03FD\" is not a valid record: it has lost its ':' and holds a '='"},
      {{":00000003FD ", cEOF},
       "HEX line 0 \":00000003FD \" is not a valid record: it has characters after its checksum"},
      {{":01000003FD", cEOF},
       "HEX line 0 \":01000003FD\" is not a valid record: it is shorter than its byte count needs"},
      {{":4100000300", cEOF}, "HEX line 0 \":4100000300\" is not a valid record: its byte count is above 64"},
      {{WithNul(":00000003FD", 4), cEOF},
       "HEX line 0 \":000\\x000003FD\" is not a valid record: it has a character that is not a hex digit"},
      {{":00000003FE", cEOF}, "HEX line 0 \":00000003FE\" is not a valid record: its checksum is wrong"},
      {{":", cEOF}, "HEX line 0 \":\" is not a valid record: it is too short for a record"},
  };
  for (const auto& c : cases) {
    FileLines = c.lines;
    // The text is made from the check's result alone, so this covers both the fault found and its
    // wording.
    EXPECT_EQ(ImageCheckText(CheckFirmwareImage(cFW_FILE)), c.text);
  }
  // The smallest image that can be sent: one full data record and the end-of-file record.
  FileLines = {cDATA, cEOF};
  EXPECT_EQ(ImageCheckText(CheckFirmwareImage(cFW_FILE)), "") << "nothing to say about a good image";
}

}  // namespace
}  // namespace vortel
