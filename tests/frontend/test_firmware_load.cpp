// A firmware file as the front ends load it for "File" and --file
// (PrepareFirmware): damaged files are refused before any port is opened,
// each refusal naming the line as an editor numbers it and the reason;
// files that are only unusual load.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "firmware/uFWVersions.h"
#include "frontend/uRunControl.h"
#include "support/update_cases.h"
#include "update/uSDCommThread.h"

namespace vortel::test {
namespace {

namespace fs = std::filesystem;

const std::string cHEADER =
    "bootloader=2\r\nbootloader version=0\r\nclass=26122\r\nversionH=9\r\nversionL=1\r\n"
    "platform=3\r\nprint=3\r\ndate=01.02.2026 10:00:00\r\n";
const std::string cEOF = std::string(cHEX_END_OF_FILE) + "\r\n";

// The header with one line's text in place of another's.
std::string HeaderWith(const std::string& from, const std::string& to) {
  std::string header = cHEADER;
  header.replace(header.find(from), from.size(), to);
  return header;
}

// A data line with one character at i replaced by '='.
std::string WithEquals(std::string line, std::size_t i) {
  line[i] = '=';
  return line;
}

std::string L(std::uint16_t address, std::uint8_t fill) { return DataLine(address, fill) + "\r\n"; }

class FirmwareLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("vortel-load-" + std::to_string(std::random_device{}()));
    fs::create_directories(FDir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(FDir, ec);
    CheckClass = true;
    SelectedFirmware = cFW_NONE;
    FileLines.clear();
    FileLineNumbers.clear();
  }

  fs::path Write(const std::string& text) const {
    const fs::path path = FDir / "image.hex";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  fs::path FDir;
};

// Every refusal: nothing selected, no lines kept, the reason as given.
TEST_F(FirmwareLoadTest, DamagedFilesAreRefusedNamingLineAndReason) {
  const std::string sData = DataLine(0x1040, 2);
  const struct {
    const char* name;
    std::string text;
    std::string reason;  // the start of the reason and its end, around the quoted line
    std::string tail;
  } cases[] = {
      // A HEX line stays one whatever else it holds, at any place.
      {"HEX line holding '='", cHEADER + L(0x1000, 1) + WithEquals(sData, 40) + "\r\n" + L(0x1080, 3) + cEOF,
       "line 10 \":40104000", "is not a valid record: it has a character that is not a hex digit"},
      {"last data line holding '='", cHEADER + L(0x1000, 1) + WithEquals(sData, 138) + "\r\n" + cEOF,
       "line 10 \":40104000", "is not a valid record: it has a character that is not a hex digit"},
      {"end-of-file line holding '='", cHEADER + L(0x1000, 1) + ":0000=001FF\r\n", "line 10 \":0000=001FF\"",
       "is the last line but not the end-of-file record \":00000001FF\""},
      // A HEX line that lost its ':' and holds a '=' is no key=value line:
      // the '=' among the data, in the byte count, in the checksum, or in
      // the place of the ':' itself.
      {"no ':', '=' among the data", cHEADER + L(0x1000, 1) + WithEquals(sData, 40).substr(1) + "\r\n" + cEOF,
       "line 10 \"40104000", "is not a valid record: it has lost its ':' and holds a '='"},
      {"no ':', '=' in the byte count", cHEADER + L(0x1000, 1) + WithEquals(sData, 1).substr(1) + "\r\n" + cEOF,
       "line 10 \"=0104000", "is not a valid record: it has lost its ':' and holds a '='"},
      {"no ':', '=' in the checksum",
       cHEADER + L(0x1000, 1) + WithEquals(sData, sData.size() - 1).substr(1) + "\r\n" + L(0x1080, 3) + cEOF,
       "line 10 \"40104000", "is not a valid record: it has lost its ':' and holds a '='"},
      {"'=' in the place of ':'", cHEADER + L(0x1000, 1) + WithEquals(sData, 0) + "\r\n" + cEOF,
       "line 10 \"=40104000", "is not a valid record: it has lost its ':' and holds a '='"},
      // Nothing to write: start address records alone.
      {"start linear address alone", cHEADER + ":04000005000001C135\r\n" + cEOF,
       "it holds no data records before the end-of-file record", ""},
      {"start segment and linear address", cHEADER + ":0400000300001000E9\r\n:04000005000001C135\r\n" + cEOF,
       "it holds no data records before the end-of-file record", ""},
      // Two files joined into one: the second header drops out, the first
      // end-of-file record stays where it was.
      {"two files joined", cHEADER + L(0x1000, 1) + cEOF + cHEADER + L(0x1040, 2) + cEOF, "line 10 \":00000001FF\"",
       "is an end-of-file record before the last line"},
      {"two files joined, no line break after the first",
       cHEADER + L(0x1000, 1) + std::string(cHEX_END_OF_FILE) + cHEADER + L(0x1040, 2) + cEOF,
       "line 10 \":00000001FFbootloader=2\"", "is not a valid record: it has characters after its checksum"},
      // Lines that drop out still count.
      {"after a remark",
       cHEADER + "remark=checked\r\n" + L(0x1000, 1) + ":10104000000102030405060708090A0B0C0D0E0F28\r\n" + cEOF,
       "line 11 \":1010400000010203040", "is a data record of 16 bytes; only data records of 64 bytes can be sent"},
      // Header numbers beyond 16 bits.
      {"platform=65547", HeaderWith("platform=3", "platform=65547") + L(0x1000, 1) + cEOF,
       "'65547' is outside -32768 to 65535 (line 6, platform)", ""},
      {"platform=-65525", HeaderWith("platform=3", "platform=-65525") + L(0x1000, 1) + cEOF,
       "'-65525' is outside -32768 to 65535 (line 6, platform)", ""},
      {"class=91658", HeaderWith("class=26122", "class=91658") + L(0x1000, 1) + cEOF,
       "'91658' is outside -32768 to 65535 (line 3, class)", ""},
      // Records against each other.
      {"one address, other data", cHEADER + L(0x1000, 1) + L(0x1040, 2) + L(0x1000, 9) + cEOF, "line 11 \":40100000",
       "is for address 1000 again, with other data than line 9"},
      {"overlap", cHEADER + L(0x1000, 1) + L(0x1020, 2) + cEOF, "line 10 \":40102000",
       "at address 1020 overlaps the record of line 9"},
      {"past FFFF", cHEADER + L(0xFFE0, 1) + cEOF, "line 9 \":40FFE000",
       "at address FFE0 runs past the last address FFFF"},
      // What no controller takes, as far as the file tells.
      {"boot loader generation 3", HeaderWith("bootloader=2", "bootloader=3") + L(0x1000, 1) + cEOF,
       "the image is for boot loader generation 3; only images for generation 2 can be sent (line 1, bootloader)",
       ""},
      {"boot loader generation 02", HeaderWith("bootloader=2", "bootloader=02") + L(0x1000, 1) + cEOF,
       "the boot loader generation is neither \"2\" nor \"3\"; only images for generation 2 can be sent (line 1, "
       "bootloader)",
       ""},
      {"a logger's class", HeaderWith("class=26122", "class=26113") + L(0x1000, 1) + cEOF,
       "the image is for class 26113 (VL-M113), not for the SD controller (26122) (line 3, class)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sError;
    EXPECT_FALSE(PrepareFirmware(Write(c.text), &sError));
    EXPECT_TRUE(sError.starts_with(c.reason)) << sError;
    EXPECT_TRUE(sError.ends_with(c.tail)) << sError;
    EXPECT_EQ(SelectedFirmware.load(), cFW_NONE);
    EXPECT_TRUE(FileLines.empty());
  }
}

TEST_F(FirmwareLoadTest, UnusualFilesLoad) {
  const struct {
    const char* name;
    std::string text;
    bool bCheckClass;
    std::size_t nLines;
  } cases[] = {
      {"UTF-8 byte order mark", "\xEF\xBB\xBF" + cHEADER + L(0x1000, 1) + cEOF, true, 2},
      {"the same record twice", cHEADER + L(0x1000, 1) + L(0x1040, 2) + L(0x1000, 1) + cEOF, true, 4},
      {"the last record that fits", cHEADER + L(0xFFC0, 1) + cEOF, true, 2},
      {"a remark among the records", cHEADER + L(0x1000, 1) + "remark=a=b\r\n" + cEOF, true, 2},
      // Remarks of hex digits that have no record's length, or two '='.
      {"remarks of hex digits",
       cHEADER + "ABCD=1234\r\n" + L(0x1000, 1) + "10=0000000000\r\n" + "=" + DataLine(0x1040, 2).substr(1) +
           "=\r\n" + "0000=00000000\r\n" + cEOF,
       true, 2},
      // With the class check off, any class is allowed by design.
      {"a logger's class, class check off", HeaderWith("class=26122", "class=26113") + L(0x1000, 1) + cEOF, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckClass = c.bCheckClass;
    std::string sError;
    EXPECT_TRUE(PrepareFirmware(Write(c.text), &sError)) << sError;
    EXPECT_EQ(SelectedFirmware.load(), cFW_FILE);
    EXPECT_EQ(FileLines.size(), c.nLines);
    EXPECT_EQ(FileHeader.kvo_bl, 2);
  }
}

}  // namespace
}  // namespace vortel::test
