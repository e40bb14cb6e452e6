// The Intel HEX record codec: what it accepts, what it refuses, what it leaves
// behind in the record on a refusal, and that building and parsing agree.
#include "firmware/uFlash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vortel {
namespace {

constexpr std::string_view cALL_DIGITS = "0123456789ABCDEF";
// Marks record bytes the codec must not have written.
constexpr std::uint8_t cUNTOUCHED = 0xEE;

// 64 data bytes 00..3F at address 1000.
constexpr std::string_view cLINE_64 =
    ":40100000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
    "202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3FD0";

// The globals are shared by every test, so each starts from a known state.
class HexGlobals : public ::testing::Test {
 protected:
  void SetUp() override {
    HexLine.clear();
    HexRecord.fill(cUNTOUCHED);
  }
};

TEST(HexDigits, OnlyUpperCaseDigitsHaveAValue) {
  for (int i = 0; i < 256; ++i) {
    const char ch = static_cast<char>(i);
    SCOPED_TRACE(i);
    std::uint8_t value = cUNTOUCHED;
    const auto expected = cALL_DIGITS.find(ch);
    if (expected == std::string_view::npos) {
      EXPECT_FALSE(HexDigitValue(ch, value));
      EXPECT_EQ(value, cUNTOUCHED);
    } else {
      EXPECT_TRUE(HexDigitValue(ch, value));
      EXPECT_EQ(value, expected);
    }
  }
}

TEST(HexDigits, NibbleToHexUsesTheLowFourBitsOnly) {
  EXPECT_EQ(NibbleToHex(0x0A), 'A');
  EXPECT_EQ(NibbleToHex(0xF3), '3');
  EXPECT_EQ(NibbleToHex(0x9F), 'F');
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    std::uint8_t digit = cUNTOUCHED;
    ASSERT_TRUE(HexDigitValue(NibbleToHex(v), digit)) << i;
    EXPECT_EQ(digit, v & 0x0F) << i;
  }
}

struct TAccepted {
  std::string_view line;
  std::uint8_t count;
  std::uint16_t address;
  std::uint8_t type;
};

constexpr TAccepted cACCEPTED[] = {
    {":00000001FF", 0x00, 0x0000, 0x01},
    {":020000040800F2", 0x02, 0x0000, 0x04},
    {":04000005000001C135", 0x04, 0x0000, 0x05},
    {":01FFFF00AB56", 0x01, 0xFFFF, 0x00},
    {":03123400DEADBE6E", 0x03, 0x1234, 0x00},
    {":0A00000000000000000000000000F6", 0x0A, 0x0000, 0x00},
    {":10010000214601360121470136007EFE09D2190140", 0x10, 0x0100, 0x00},
    {cLINE_64, 0x40, 0x1000, 0x00},
};

TEST_F(HexGlobals, AcceptedLinesDecodeAndRebuildExactly) {
  ASSERT_EQ(cLINE_64.size(), 139u);
  for (const auto& c : cACCEPTED) {
    SCOPED_TRACE(c.line);
    HexRecord.fill(cUNTOUCHED);
    HexLine = c.line;
    ASSERT_TRUE(HexLineToRecord());
    EXPECT_EQ(HexRecord[cHEX_COUNT], c.count);
    EXPECT_EQ(HexRecord[cHEX_ADDRESS_HIGH], c.address >> 8);
    EXPECT_EQ(HexRecord[cHEX_ADDRESS_LOW], c.address & 0xFF);
    EXPECT_EQ(HexRecord[cHEX_TYPE], c.type);
    // Nothing past the checksum is written.
    for (std::size_t n = cHEX_DATA + c.count + 1; n < cHEX_RECORD_SIZE; ++n) EXPECT_EQ(HexRecord[n], cUNTOUCHED) << n;

    HexLine = "stale";
    ASSERT_TRUE(RecordToHexLine());
    EXPECT_EQ(HexLine, c.line);
  }
}

TEST(HexParse, DataBytesLandInOrder) {
  THexRecord record{};
  ASSERT_TRUE(ParseHexLine(cLINE_64, record));
  for (std::size_t i = 0; i < cHEX_MAX_DATA; ++i) EXPECT_EQ(record[cHEX_DATA + i], i);
  EXPECT_EQ(record[cHEX_DATA + cHEX_MAX_DATA], 0xD0);
}

TEST(HexParse, RefusesMalformedLines) {
  const std::string refused[] = {
      "",
      ":",
      ":00000001F",                       // too short
      "00000001FF0",                      // no ':' at the start
      ";00000001FF",                      // wrong start character
      " :00000001FF",                     // leading blank
      ":00000001FF ",                     // trailing blank
      ":00000001FF\r",                    // CR
      ":00000001FF\n",                    // LF
      ":00000001FF\r\n",                  // CR LF
      ":00000001ff",                      // lower-case checksum
      ":03123400DEaDBE6E",                // lower-case data digit
      ":0a00000000000000000000000000F6",  // lower-case count digit
      ":00000001FE",                      // wrong checksum
      ":03123400DEADBE6F",                // wrong checksum
      ":03123400DEADBE",                  // one pair missing
      ":03123400DEADBE6E00",              // one pair too many
      ":03123400DEADBE6",                 // odd length
      ":0312340GDEADBE6E",                // non-digit in the type
      ":00000001FF:00000001FF",           // two records on one line
      std::string(":00000001\0FF", 12),   // embedded NUL
  };
  for (const auto& line : refused) {
    SCOPED_TRACE(line);
    THexRecord record{};
    EXPECT_FALSE(ParseHexLine(line, record));
  }
}

TEST_F(HexGlobals, CountAboveMaximumIsRefusedWhateverTheLength) {
  // The 141-character line is otherwise well formed, checksum included.
  const std::string line141 = ":41000000" + std::string(0x41 * 2, '0') + "BF";
  ASSERT_EQ(line141.size(), 141u);
  for (std::size_t length = cHEX_MIN_LINE_LENGTH; length <= 160; ++length) {
    SCOPED_TRACE(length);
    HexLine = length == line141.size() ? line141 : ":41" + std::string(length - 3, '0');
    HexRecord.fill(cUNTOUCHED);
    EXPECT_FALSE(HexLineToRecord());
    EXPECT_EQ(HexRecord[cHEX_COUNT], 0x41);
  }
  THexRecord record{};
  EXPECT_FALSE(ParseHexLine(":FF000000" + std::string(0xFF * 2, '0') + "01", record));
}

TEST(HexParse, EverySingleDigitChangeIsCaught) {
  // The checksum must cover every byte: any one altered digit changes the sum.
  for (const auto& c : cACCEPTED) {
    for (std::size_t pos = 1; pos < c.line.size(); ++pos) {
      for (char digit : cALL_DIGITS) {
        if (digit == c.line[pos]) continue;
        std::string line(c.line);
        line[pos] = digit;
        THexRecord record{};
        EXPECT_FALSE(ParseHexLine(line, record)) << line;
      }
    }
  }
}

struct TPartial {
  std::string_view line;
  std::vector<std::uint8_t> stored;  // bytes 0.. written; the rest untouched
};

TEST(HexParse, RefusalKeepsTheBytesReadBeforeTheFault) {
  const TPartial cases[] = {
      {":0g123400DEADBE6E", {}},                                                // count unreadable
      {":41", {}},                                                              // too short: nothing read
      {":03123400DEADBE", {0x03}},                                              // wrong length
      {":4100000000", {0x41}},                                                  // count too large
      {":0312x400DEADBE6E", {0x03, 0x12}},                                      // bad address low
      {":03123400DEaDBE6E", {0x03, 0x12, 0x34, 0x00, 0xDE}},                    // bad second data byte
      {":03123400DEADBE6g", {0x03, 0x12, 0x34, 0x00, 0xDE, 0xAD, 0xBE}},        // bad checksum digit
      {":03123400DEADBE6F", {0x03, 0x12, 0x34, 0x00, 0xDE, 0xAD, 0xBE, 0x6F}},  // wrong checksum
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    THexRecord record;
    record.fill(cUNTOUCHED);
    EXPECT_FALSE(ParseHexLine(c.line, record));
    for (std::size_t n = 0; n < cHEX_RECORD_SIZE; ++n) {
      const std::uint8_t expected = n < c.stored.size() ? c.stored[n] : cUNTOUCHED;
      EXPECT_EQ(record[n], expected) << "byte " << n;
    }
  }
}

TEST_F(HexGlobals, BuildComputesTheChecksumAndIgnoresTheStoredOne) {
  HexRecord = {0x00, 0x00, 0x00, 0x01, 0x12};
  ASSERT_TRUE(RecordToHexLine());
  EXPECT_EQ(HexLine, ":00000001FF");

  // Stored checksum and everything after it are junk.
  HexRecord.fill(cUNTOUCHED);
  const std::array<std::uint8_t, 7> bytes = {0x03, 0x12, 0x34, 0x00, 0xDE, 0xAD, 0xBE};
  std::copy(bytes.begin(), bytes.end(), HexRecord.begin());
  ASSERT_TRUE(RecordToHexLine());
  EXPECT_EQ(HexLine, ":03123400DEADBE6E");
}

TEST_F(HexGlobals, BuildRefusesCountAboveMaximum) {
  for (std::uint8_t count : {std::uint8_t{0x41}, std::uint8_t{0xFF}}) {
    HexLine = ":00000001FF";
    HexRecord[cHEX_COUNT] = count;
    EXPECT_FALSE(RecordToHexLine()) << int{count};
    EXPECT_EQ(HexLine, ":");
  }
  HexRecord.fill(0);
  HexRecord[cHEX_COUNT] = static_cast<std::uint8_t>(cHEX_MAX_DATA);
  ASSERT_TRUE(RecordToHexLine());
  EXPECT_EQ(HexLine.size(), cHEX_MAX_LINE_LENGTH);
}

TEST_F(HexGlobals, RandomRecordsRoundTrip) {
  std::mt19937 rng(0x5EED);
  std::uniform_int_distribution<int> byteDist(0, 255);
  std::uniform_int_distribution<int> countDist(0, static_cast<int>(cHEX_MAX_DATA));
  for (int i = 0; i < 2000; ++i) {
    THexRecord original;
    for (auto& b : original) b = static_cast<std::uint8_t>(byteDist(rng));
    const auto count = static_cast<std::size_t>(countDist(rng));
    original[cHEX_COUNT] = static_cast<std::uint8_t>(count);

    HexRecord = original;
    ASSERT_TRUE(RecordToHexLine());
    const std::string built = HexLine;
    ASSERT_EQ(built.size(), cHEX_MIN_LINE_LENGTH + 2 * count);
    ASSERT_EQ(built.find_first_not_of(cALL_DIGITS, 1), std::string::npos) << built;

    HexRecord.fill(cUNTOUCHED);
    ASSERT_TRUE(HexLineToRecord()) << built;
    for (std::size_t n = 0; n < cHEX_DATA + count; ++n) ASSERT_EQ(HexRecord[n], original[n]) << built;

    ASSERT_TRUE(RecordToHexLine());
    ASSERT_EQ(HexLine, built);
  }
}

// Data record lines built from an address and 64 bytes, checksums worked out
// by hand: the address goes high byte first, the data in order.
TEST(DataRecordLine, BuildsTheRecordOfAddressAndData) {
  std::array<std::uint8_t, cHEX_MAX_DATA> counting{};
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  std::array<std::uint8_t, cHEX_MAX_DATA> ones{};
  ones.fill(0xFF);
  const std::array<std::uint8_t, cHEX_MAX_DATA> zeros{};
  struct TCase {
    std::uint16_t address;
    const std::array<std::uint8_t, cHEX_MAX_DATA>& data;
    std::string line;
  };
  const TCase cases[] = {
      {0x1000, counting, std::string(cLINE_64)},
      {0x1000, zeros, ":40100000" + std::string(128, '0') + "B0"},
      {0x0040, ones, ":40004000" + std::string(128, 'F') + "C0"},
      {0xF7C0, counting, ":40F7C000" + std::string(cLINE_64.substr(9, 128)) + "29"},
      {0x0000, zeros, ":40000000" + std::string(128, '0') + "C0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(DataRecordLine(c.address, c.data), c.line);
  }
}

TEST_F(HexGlobals, PureFunctionsLeaveTheGlobalsAlone) {
  HexLine = "worker's line";
  THexRecord record{};
  std::string line;
  ASSERT_TRUE(ParseHexLine(":03123400DEADBE6E", record));
  ASSERT_TRUE(BuildHexLine(record, line));
  EXPECT_EQ(line, ":03123400DEADBE6E");
  EXPECT_FALSE(ParseHexLine(":41", record));
  EXPECT_EQ(HexLine, "worker's line");
  for (auto b : HexRecord) EXPECT_EQ(b, cUNTOUCHED);
}

}  // namespace
}  // namespace vortel
