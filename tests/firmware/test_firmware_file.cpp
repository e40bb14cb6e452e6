// The firmware file: the integer rule, the key=value reader, the header
// reader line by line, and LoadFirmwareFile on good files and on every kind
// of bad one (missing, a folder, empty, binary, huge, endless lines).
#include "firmware/uFWVersions.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vortel {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Integer rule

TEST(StrToInt, AcceptsTheForms) {
  struct TCase {
    std::string_view text;
    std::int32_t value;
  };
  const TCase cases[] = {
      {"26122", 26122},
      {"   26122", 26122},  // leading blanks skipped
      {"08", 8},
      {"+7", 7},
      {"-2", -2},
      {"-0", 0},
      {"$1F", 31},
      {"$1f", 31},  // hexadecimal digits in either case
      {"x1F", 31},
      {"X1F", 31},
      {"0x660A", 26122},
      {"0X660a", 26122},
      {" -$A", -10},
      {"+0x10", 16},
      {"$000000001", 1},  // leading zeros do not count against the width
      {"2147483647", std::numeric_limits<std::int32_t>::max()},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"$7FFFFFFF", std::numeric_limits<std::int32_t>::max()},
      {"$80000000", std::numeric_limits<std::int32_t>::min()},  // all 32 bits, the top one the sign
      {"$FFFFFFFF", -1},
      {"-$FFFFFFFF", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      EXPECT_EQ(StrToInt(c.text), c.value);
    } catch (const EConvertError& error) {
      ADD_FAILURE() << error.what();
    }
  }
}

TEST(StrToInt, RefusesAnythingElseNamingTheText) {
  const std::string_view cases[] = {
      "",
      " ",
      "+",
      "-",
      "$",
      "x",
      "0x",
      "26122 ",
      "1a",
      "0x1G",
      "$-1",
      "--1",
      "+-1",
      "- 1",
      "\t1",
      "1.0",
      "1e3",
      "0b1",
      "00x1",
      "2147483648",
      "-2147483649",
      "$100000000",
      "99999999999999999999",
      std::string_view("1\0", 2),
  };
  for (const std::string_view text : cases) {
    SCOPED_TRACE(text);
    try {
      const std::int32_t value = StrToInt(text);
      ADD_FAILURE() << "accepted as " << value;
    } catch (const EConvertError& error) {
      const std::string shown(text.substr(0, text.find('\0')));  // a NUL ends the value in the message
      EXPECT_EQ(error.what(), "'" + shown + "' is not a valid integer value");
    }
  }
}

// ---------------------------------------------------------------------------
// Key=value lines

TEST(ValueOfKey, TakesEverythingAfterTheFirstSeparatorOfAnExactKey) {
  struct TCase {
    std::string_view line;
    std::string_view key;
    std::string_view value;
  };
  const TCase cases[] = {
      {"class=26122", "class", "26122"},
      {"class= 26122 ", "class", " 26122 "},
      {"date=a=b", "date", "a=b"},
      {"class=", "class", ""},
      {"bootloader version=1", "bootloader version", "1"},
      {"class =1", "class", ""},  // a blank makes the key differ
      {" class=1", "class", ""},
      {"Class=1", "class", ""},
      {"bootloader version=1", "bootloader", ""},
      {"class", "class", ""},
      {"", "class", ""},
      {"=1", "", "1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " / " + std::string(c.key));
    EXPECT_EQ(ValueOfKey(c.line, c.key), c.value);
  }
}

// ---------------------------------------------------------------------------
// Header reader

// The header of the built-in image 2.08, line by line, LF ends.
const std::vector<std::string> cHEADER_LINES = {
    "bootloader=2", "bootloader version=1", "class=26122", "versionH=2",
    "versionL=8",   "platform=11",          "print=17",    "date=04.03.2020 08:43:34",
};
const TBl3FileHeader cHEADER_208{.kvo_class = 26122,
                                 .kvo_verH = 2,
                                 .kvo_verL = 8,
                                 .kvo_platform = 11,
                                 .kvo_print = 17,
                                 .kvo_date = "04.03.2020 08:43:34",
                                 .kvo_bl = 2,
                                 .kvo_bl_ver = 1};
// Fields the reader has not reached keep these.
const TBl3FileHeader cUNTOUCHED{.kvo_class = 0x1111,
                                .kvo_verH = 0x2222,
                                .kvo_verL = 0x3333,
                                .kvo_platform = 0x4444,
                                .kvo_print = 0x5555,
                                .kvo_date = "untouched",
                                .kvo_bl = 0x6666,
                                .kvo_bl_ver = 0x7777};

std::string Join(const std::vector<std::string>& lines, std::string_view end) {
  std::string text;
  for (const std::string& line : lines) text += line + std::string(end);
  return text;
}

// The 2.08 header with line `number` (1-based) replaced.
std::string HeaderWith(std::size_t number, const std::string& line) {
  std::vector<std::string> lines = cHEADER_LINES;
  lines.at(number - 1) = line;
  return Join(lines, "\r\n");
}

TEST(ReadBl3Header, ReadsTheEightLines) {
  for (const std::string_view end : {"\r\n", "\n"}) {
    std::istringstream file(Join(cHEADER_LINES, end));
    TBl3FileHeader header = cUNTOUCHED;
    EXPECT_TRUE(ReadBl3Header(file, header));
    EXPECT_EQ(header, cHEADER_208);
  }
  // Only a CR before a LF is part of the line end: the file ends in a CR.
  std::string text = Join(cHEADER_LINES, "\n");
  text.back() = '\r';
  std::istringstream cut(text);
  TBl3FileHeader header;
  ASSERT_TRUE(ReadBl3Header(cut, header));
  EXPECT_EQ(header.kvo_date, cHEADER_208.kvo_date + "\r");
}

// The writer gives the lines the reader takes, and every header the reader
// can give reads back as it was written.
TEST(WriteBl3Header, ReadsBackAsWritten) {
  EXPECT_EQ(WriteBl3Header(cHEADER_208), Join(cHEADER_LINES, "\r\n"));
  const TBl3FileHeader cases[] = {
      cHEADER_208,
      {.kvo_class = 0xFFFF,
       .kvo_verH = 0xFFFF,
       .kvo_verL = 0xFFFF,
       .kvo_platform = 0xFFFF,
       .kvo_print = 0xFFFF,
       .kvo_date = "a=b = c",
       .kvo_bl = cCODE_UNKNOWN,
       .kvo_bl_ver = 0xFFFF},
      {.kvo_class = 26122,
       .kvo_verH = 3,
       .kvo_verL = 0,
       .kvo_platform = 11,
       .kvo_print = 17,
       .kvo_date = "",
       .kvo_bl = cBL_GENERATION_3,
       .kvo_bl_ver = 2},
  };
  for (const TBl3FileHeader& written : cases) {
    SCOPED_TRACE(written.kvo_date);
    std::istringstream file(WriteBl3Header(written) + ":00000001FF\r\n");
    TBl3FileHeader read = cUNTOUCHED;
    ASSERT_TRUE(ReadBl3Header(file, read));
    EXPECT_EQ(read, written);
  }
}

// One header line changed: the field it sets, or the conversion failure it
// causes. On a failure the lines before it are stored and the rest is not.
TEST(ReadBl3Header, LineByLine) {
  struct TCase {
    std::size_t number;
    std::string line;
    std::uint16_t TBl3FileHeader::*field;
    std::uint16_t value;  // when it converts
    const char* failure;  // when it does not
  };
  using H = TBl3FileHeader;
  const TCase cases[] = {
      {1, "bootloader=3", &H::kvo_bl, 3, nullptr},
      {1, "bootloader=02", &H::kvo_bl, 0xFFFF, nullptr},  // compared as text
      {1, "bootloader= 2", &H::kvo_bl, 0xFFFF, nullptr},
      {1, "bootloader=", &H::kvo_bl, 0xFFFF, nullptr},
      {1, "bootloader=4", &H::kvo_bl, 0xFFFF, nullptr},
      {1, "bootloader =2", &H::kvo_bl, 0xFFFF, nullptr},
      {2, "bootloader version=$10", &H::kvo_bl_ver, 16, nullptr},
      // A byte order mark before the first key, as Windows editors write.
      {1,
       "\xEF\xBB\xBF"
       "bootloader=3",
       &H::kvo_bl, 3, nullptr},
      {3, "class= 26122", &H::kvo_class, 26122, nullptr},
      // Any 16-bit value, unsigned or as a signed 16-bit number.
      {3, "class=-1", &H::kvo_class, 0xFFFF, nullptr},
      {3, "class=65535", &H::kvo_class, 0xFFFF, nullptr},
      {3, "class=$FFFF", &H::kvo_class, 0xFFFF, nullptr},
      {2, "bootloader version=$FFFFFFFF", &H::kvo_bl_ver, 0xFFFF, nullptr},  // -1
      {5, "versionL=08", &H::kvo_verL, 8, nullptr},
      {6, "platform=-2", &H::kvo_platform, 0xFFFE, nullptr},
      {6, "platform=-32768", &H::kvo_platform, 0x8000, nullptr},
      {7, "print=0x28", &H::kvo_print, 40, nullptr},
      // The integer rule's own text first, then where the value stood.
      {3, "class=26122 ", nullptr, 0, "'26122 ' is not a valid integer value (line 3, class)"},
      {2, "class=26122", nullptr, 0, "'' is not a valid integer value (line 2, bootloader version)"},
      {4, "versionH=", nullptr, 0, "'' is not a valid integer value (line 4, versionH)"},
      {5, "versionL=8.0", nullptr, 0, "'8.0' is not a valid integer value (line 5, versionL)"},
      {6, "platform=x", nullptr, 0, "'x' is not a valid integer value (line 6, platform)"},
      {7, "print=3000000000", nullptr, 0, "'3000000000' is not a valid integer value (line 7, print)"},
      // Only the file's start may carry a byte order mark.
      {2,
       "\xEF\xBB\xBF"
       "bootloader version=1",
       nullptr, 0, "'' is not a valid integer value (line 2, bootloader version)"},
      // Numbers that would name another code once cut to 16 bits.
      {6, "platform=65547", nullptr, 0, "'65547' is outside -32768 to 65535 (line 6, platform)"},
      {6, "platform=-65525", nullptr, 0, "'-65525' is outside -32768 to 65535 (line 6, platform)"},
      {3, "class=91658", nullptr, 0, "'91658' is outside -32768 to 65535 (line 3, class)"},
      {3, "class=70000", nullptr, 0, "'70000' is outside -32768 to 65535 (line 3, class)"},
      {3, "class=65536", nullptr, 0, "'65536' is outside -32768 to 65535 (line 3, class)"},
      {7, "print=-32769", nullptr, 0, "'-32769' is outside -32768 to 65535 (line 7, print)"},
      {4, "versionH=$10000", nullptr, 0, "'$10000' is outside -32768 to 65535 (line 4, versionH)"},
  };
  using TField = std::uint16_t H::*;
  const TField cFIELDS[] = {&H::kvo_bl,   &H::kvo_bl_ver,   &H::kvo_class, &H::kvo_verH,
                            &H::kvo_verL, &H::kvo_platform, &H::kvo_print};
  for (const TCase& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.number) + ": " + c.line);
    std::istringstream file(HeaderWith(c.number, c.line));
    TBl3FileHeader header = cUNTOUCHED;
    if (c.failure == nullptr) {
      ASSERT_NO_THROW(ReadBl3Header(file, header));
      TBl3FileHeader expected = cHEADER_208;
      expected.*c.field = c.value;
      EXPECT_EQ(header, expected);
      continue;
    }
    try {
      ReadBl3Header(file, header);
      ADD_FAILURE() << "no conversion failure";
    } catch (const EConvertError& error) {
      EXPECT_STREQ(error.what(), c.failure);
    }
    for (std::size_t i = 0; i < std::size(cFIELDS); ++i) {
      const bool before = i + 1 < c.number;
      EXPECT_EQ(header.*cFIELDS[i], before ? cHEADER_208.*cFIELDS[i] : cUNTOUCHED.*cFIELDS[i]) << "field " << i + 1;
    }
    EXPECT_EQ(header.kvo_date, cUNTOUCHED.kvo_date);
  }
}

// Beyond the end of the stream lines read as empty: a short header fails on
// its first integer line that is missing, a missing date reads as empty.
TEST(ReadBl3Header, LinesPastTheEndReadAsEmpty) {
  std::vector<std::string> seven(cHEADER_LINES.begin(), cHEADER_LINES.end() - 1);
  std::istringstream noDate(Join(seven, "\n"));
  TBl3FileHeader header = cUNTOUCHED;
  ASSERT_TRUE(ReadBl3Header(noDate, header));
  TBl3FileHeader expected = cHEADER_208;
  expected.kvo_date = "";
  EXPECT_EQ(header, expected);

  std::istringstream oneLine("bootloader=2");
  EXPECT_THROW(ReadBl3Header(oneLine, header), EConvertError);
}

TEST(ReadBl3Header, RefusesAnOverlongLineWithoutReadingIt) {
  // Only the allowed length and a little more may be taken from the stream.
  const std::string tooLong = "date=" + std::string(100 * cFW_MAX_HEADER_LINE, 'x');
  std::istringstream file(HeaderWith(8, tooLong));
  const std::size_t lineStart = file.str().size() - tooLong.size() - 2;
  TBl3FileHeader header;
  try {
    ReadBl3Header(file, header);
    ADD_FAILURE() << "no error";
  } catch (const EFileError& error) {
    EXPECT_STREQ(error.what(), ("Line 8 of the firmware header is longer than " +
                                std::to_string(cFW_MAX_HEADER_LINE) + " characters")
                                   .c_str());
  }
  EXPECT_LE(static_cast<std::size_t>(file.tellg()), lineStart + cFW_MAX_HEADER_LINE + 2) << "read past the limit";

  const std::string longest = "date=" + std::string(cFW_MAX_HEADER_LINE - 5, 'x');
  std::istringstream fits(HeaderWith(8, longest));
  ASSERT_NO_THROW(ReadBl3Header(fits, header));
  EXPECT_EQ(header.kvo_date.size(), cFW_MAX_HEADER_LINE - 5);
}

// ---------------------------------------------------------------------------
// Loading a file

// Each test gets its own folder, removed afterwards; the catalogue starts
// with nothing loaded and a selection no load would make.
class FirmwareFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::path(::testing::TempDir()) /
              ("vortel_fw_" + std::to_string(std::random_device{}()) + "_" + info->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    FileLines.clear();
    FileHeader = TBl3FileHeader{};
    SelectedFirmware = cSELECTION_BEFORE;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    SelectedFirmware = cFW_NONE;
    FileLines.clear();
  }

  fs::path Write(const std::string& name, std::string_view text) const {
    const fs::path path = folder_ / name;
    std::ofstream file(path, std::ios::binary);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    return path;
  }

  // LoadFirmwareFile refusing the header: false, a reason containing
  // `reason` and not the file's name (the caller shows it), nothing loaded
  // and the selection untouched.
  void ExpectRefused(const fs::path& path, std::string_view reason) const {
    std::string error;
    EXPECT_FALSE(LoadFirmwareFile(path, &error));
    EXPECT_NE(error.find(reason), std::string::npos) << error;
    EXPECT_EQ(error.find(path.filename().string()), std::string::npos) << error;
    EXPECT_TRUE(FileLines.empty());
    EXPECT_EQ(SelectedFirmware.load(), cSELECTION_BEFORE);
  }

  // LoadFirmwareFile raising from the line-loading step.
  void ExpectTooLarge(const fs::path& path) const {
    try {
      LoadFirmwareFile(path);
      ADD_FAILURE() << "no error";
    } catch (const EFileError& error) {
      EXPECT_NE(std::string(error.what()).find("is larger than"), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(path.filename().string()), std::string::npos) << error.what();
      EXPECT_EQ(error.Reason(), "the file is larger than " + std::to_string(cFW_MAX_FILE_SIZE) + " bytes");
    }
    EXPECT_TRUE(FileLines.empty());
    EXPECT_EQ(SelectedFirmware.load(), cSELECTION_BEFORE);
  }

  static constexpr std::int32_t cSELECTION_BEFORE = cFW_V2_08;
  fs::path folder_;
};

const std::string cDATA_1 = ":0100000041BE";
const std::string cDATA_2 = ":0100010042BC";
const std::string cEOF(cHEX_END_OF_FILE);

TEST_F(FirmwareFile, LoadsTheLinesAfterTheHeaderAndSelectsTheFile) {
  std::string error;
  ASSERT_TRUE(
      LoadFirmwareFile(Write("a.hex", HeaderWith(1, "bootloader=2") + cDATA_1 + "\r\n" + cEOF + "\r\n"), &error))
      << error;
  EXPECT_EQ(FileHeader, cHEADER_208);
  EXPECT_EQ(FileLines, (TFileLines{cDATA_1, cEOF}));
  EXPECT_EQ(SelectedFirmware.load(), cFW_FILE);
  EXPECT_EQ(GetFirmwareLastLine(cFW_FILE), 1);
}

// Line ends: CR LF or LF, mixed, with or without a break after the last
// line; a CR elsewhere is part of the line, an empty line is kept (the
// update reports it when it gets there).
TEST_F(FirmwareFile, SplitsLinesAtLineFeeds) {
  struct TCase {
    std::string body;
    TFileLines lines;
  };
  const TCase cases[] = {
      {cDATA_1 + "\r\n" + cEOF + "\r\n", {cDATA_1, cEOF}},
      {cDATA_1 + "\n" + cEOF + "\n", {cDATA_1, cEOF}},
      {cDATA_1 + "\n" + cEOF, {cDATA_1, cEOF}},
      {cDATA_1 + "\r\n" + cEOF, {cDATA_1, cEOF}},
      {cDATA_1 + "\r\n\r\n" + cEOF, {cDATA_1, "", cEOF}},
      {cDATA_1 + "\r" + cEOF + "\n", {cDATA_1 + "\r" + cEOF}},
      {cEOF + "\r", {cEOF + "\r"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.body));
    ASSERT_TRUE(LoadFirmwareFile(Write("a.hex", Join(cHEADER_LINES, "\n") + c.body)));
    EXPECT_EQ(FileLines, c.lines);
  }
}

// A key=value line never becomes a HEX line, wherever it stands.
TEST_F(FirmwareFile, DropsKeyValueLinesAmongAndAfterTheRecords) {
  const std::string body = "remark=before\n" + cDATA_1 + "\nnote=a=b\n" + cDATA_2 + "\n" + cEOF + "\n=\nx=1";
  ASSERT_TRUE(LoadFirmwareFile(Write("a.hex", Join(cHEADER_LINES, "\n") + body)));
  EXPECT_EQ(FileLines, (TFileLines{cDATA_1, cDATA_2, cEOF}));
}

TEST_F(FirmwareFile, OnlyTheHeaderLoadsAnEmptyImage) {
  ASSERT_TRUE(LoadFirmwareFile(Write("a.hex", Join(cHEADER_LINES, "\r\n"))));
  EXPECT_TRUE(FileLines.empty());
  EXPECT_EQ(SelectedFirmware.load(), cFW_FILE);
  EXPECT_EQ(GetFirmwareLastLine(cFW_FILE), -1);
}

// Without the date line the first HEX line stands in for it: the date reads
// empty and the line stays in the image.
TEST_F(FirmwareFile, AMissingDateLineLeavesTheFirstRecordInTheImage) {
  const std::vector<std::string> seven(cHEADER_LINES.begin(), cHEADER_LINES.end() - 1);
  ASSERT_TRUE(LoadFirmwareFile(Write("a.hex", Join(seven, "\r\n") + cDATA_1 + "\r\n" + cEOF)));
  EXPECT_EQ(FileHeader.kvo_date, "");
  EXPECT_EQ(FileLines, (TFileLines{cDATA_1, cEOF}));
}

TEST_F(FirmwareFile, AFileOfRecordsOnlyFailsOnItsSecondLine) {
  FileHeader = cUNTOUCHED;
  ExpectRefused(Write("a.hex", cDATA_1 + "\r\n" + cDATA_2 + "\r\n" + cEOF),
                "'' is not a valid integer value (line 2, bootloader version)");
  EXPECT_EQ(FileHeader.kvo_bl, 0xFFFF) << "line 1 is read as the generation";
  EXPECT_EQ(FileHeader.kvo_class, cUNTOUCHED.kvo_class);
}

// A new load starts from an empty list even when the new file is refused.
TEST_F(FirmwareFile, ARefusedFileLeavesNoLinesOfTheOneBefore) {
  ASSERT_TRUE(LoadFirmwareFile(Write("good.hex", Join(cHEADER_LINES, "\n") + cEOF)));
  SelectedFirmware = cSELECTION_BEFORE;
  ExpectRefused(Write("bad.hex", "bootloader=2\nbootloader version=one\n"), "'one' is not a valid integer value");
}

// Files that are no firmware files end in a false result with a reason.
TEST_F(FirmwareFile, RefusesWhatHasNoReadableHeader) {
  ExpectRefused(folder_ / "missing.hex", "the file does not exist");
  ExpectRefused(folder_, "it is a folder");
  ExpectRefused(Write("empty.hex", ""), "'' is not a valid integer value");
  ExpectRefused(Write("binary.hex", std::string("\x7F"
                                                "ELF\0\0\x01\x02\n\0\xFF\xFE",
                                                13)),
                "not a valid integer");
  ExpectRefused(Write("nobreak.hex", std::string(5000, 'A')), "longer than");
  ExpectRefused(Write("oneline.hex", "bootloader=2"), "'' is not a valid integer value");
  ExpectRefused(Write("nulbyte.hex", HeaderWith(3, std::string("class=26\0"
                                                               "122",
                                                               12))),
                "'26' is not a valid integer value");
}

#if !defined(_WIN32)
// A pipe is not opened at all: opening one would wait for a writer forever.
TEST_F(FirmwareFile, RefusesAPipeWithoutWaitingForIt) {
  const fs::path pipe = folder_ / "pipe.hex";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ExpectRefused(pipe, "not a regular file");
}
#endif

// A line of megabytes in the header is refused after at most the longest
// header line; the same in the image part is a line like any other.
TEST_F(FirmwareFile, AHugeLineIsRefusedInTheHeaderOnly) {
  const std::string huge(3 * 1024 * 1024 / 2, 'F');
  ExpectRefused(Write("a.hex", HeaderWith(8, "date=" + huge)), "Line 8 of the firmware header is longer than");

  const std::string withNul = cDATA_1 + std::string(1, '\0') + "X";
  ASSERT_TRUE(LoadFirmwareFile(Write("b.hex", Join(cHEADER_LINES, "\n") + huge + "\n" + withNul + "\n" + cEOF)));
  ASSERT_EQ(FileLines.size(), 3U);
  EXPECT_EQ(FileLines[0], huge);
  EXPECT_EQ(FileLines[1], withNul);
}

TEST_F(FirmwareFile, RefusesAFileAboveTheSizeLimit) {
  const std::string header = Join(cHEADER_LINES, "\r\n");
  const std::string atLimit = header + std::string(cFW_MAX_FILE_SIZE - header.size(), '\n');
  ASSERT_TRUE(LoadFirmwareFile(Write("limit.hex", atLimit)));
  EXPECT_EQ(FileLines.size(), cFW_MAX_FILE_SIZE - header.size());

  FileLines.clear();
  SelectedFirmware = cSELECTION_BEFORE;
  ExpectTooLarge(Write("over.hex", atLimit + "\n"));

  // Hundreds of megabytes behind a good header, without writing them: the
  // file is extended with a hole, and must be refused before it is read.
  const fs::path gigantic = Write("gigantic.hex", header);
  fs::resize_file(gigantic, std::uintmax_t{512} * 1024 * 1024);
  ExpectTooLarge(gigantic);
}

// The header alone, by name: FileHeader changes, nothing else does.
TEST_F(FirmwareFile, ReadsAHeaderByNameWithoutLoading) {
  ReadFirmwareHeader(Write("a.hex", Join(cHEADER_LINES, "\n") + cEOF));
  EXPECT_EQ(FileHeader, cHEADER_208);
  EXPECT_TRUE(FileLines.empty());
  EXPECT_EQ(SelectedFirmware.load(), cSELECTION_BEFORE);
  try {
    ReadFirmwareHeader(folder_ / "missing.hex");
    ADD_FAILURE() << "no error";
  } catch (const EFileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot open the firmware file '" + (folder_ / "missing.hex").string() + "': the file does not exist");
    EXPECT_EQ(error.Reason(), "the file does not exist");
  }
}

}  // namespace
}  // namespace vortel
