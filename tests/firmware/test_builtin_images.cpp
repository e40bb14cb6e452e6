// The two built-in images as the catalogue serves them: line counts, the
// address layout of their data records, that every line is a record the
// updater can send and verify (it parses, and rebuilds to the same text),
// and whether each is a placeholder.
#include "firmware/uFWVersions.h"
#include "firmware/uFlash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vortel {
namespace {

constexpr std::size_t cDATA_BYTES = 64;
constexpr std::size_t cDATA_LINE_LENGTH = 139;
constexpr std::uint8_t cTYPE_DATA = 0x00;

// A run of data records at consecutive 64-byte blocks.
struct TRun {
  std::int32_t firstLine;
  std::int32_t lastLine;
  std::uint32_t firstAddress;
  std::uint32_t lastAddress;  // of the run's last record
};

struct TImage {
  std::int32_t source;
  const char* fileName;  // the firmware file in firmware/images/ it is made from
  std::int32_t lineCount;
  std::vector<TRun> runs;
};

const TImage cIMAGES[] = {
    {cFW_V1_04,
     "VORTEL_V1_04_PF3_PR3_BL2_0.hex",
     228,
     {{0, 224, 0x8000, 0xB800}, {225, 225, 0xF600, 0xF600}, {226, 226, 0xF7C0, 0xF7C0}}},
    {cFW_V2_08,
     "VORTEL_V2_08_PF11_PR17_BL2_1.hex",
     251,
     {{0, 247, 0x4400, 0x81C0}, {248, 248, 0xF600, 0xF600}, {249, 249, 0xF7C0, 0xF7C0}}},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TImage& image, std::ostream* os) { *os << "source " << image.source; }

std::string Line(std::int32_t source, std::int32_t index) {
  std::string text;
  std::int32_t lastLine = 0;
  TBl3FileHeader header;
  EXPECT_TRUE(FirmwareQuery(source, cFWQ_LINE, index, text, lastLine, header));
  return text;
}

std::uint32_t Address(const THexRecord& record) {
  return static_cast<std::uint32_t>(record[cHEX_ADDRESS_HIGH] << 8 | record[cHEX_ADDRESS_LOW]);
}

class BuiltInImage : public ::testing::TestWithParam<TImage> {};

TEST_P(BuiltInImage, EndsWithTheEndOfFileRecordAfterItsCount) {
  const TImage& image = GetParam();
  ASSERT_EQ(GetFirmwareLastLine(image.source), image.lineCount - 1);
  EXPECT_EQ(Line(image.source, image.lineCount - 1), cHEX_END_OF_FILE);
}

// Every line but the last is a 64-byte data record of exactly the framing
// the updater expects, and the codec rebuilds it character for character,
// which is how the updater compares what it reads back.
TEST_P(BuiltInImage, EveryDataLineIsA64ByteRecordThatRebuildsToItself) {
  const TImage& image = GetParam();
  for (std::int32_t i = 0; i < image.lineCount - 1; ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    const std::string line = Line(image.source, i);
    ASSERT_EQ(line.size(), cDATA_LINE_LENGTH);
    THexRecord record{};
    ASSERT_TRUE(ParseHexLine(line, record));
    EXPECT_EQ(record[cHEX_COUNT], cDATA_BYTES);
    EXPECT_EQ(record[cHEX_TYPE], cTYPE_DATA);
    std::string rebuilt;
    ASSERT_TRUE(BuildHexLine(record, rebuilt));
    EXPECT_EQ(rebuilt, line);
  }
}

// The runs start and end where they must, rise by 64 without gaps, and no
// two records of the image share a byte.
TEST_P(BuiltInImage, RecordsLieInTheirRunsWithoutOverlap) {
  const TImage& image = GetParam();
  ASSERT_EQ(image.runs.back().lastLine, image.lineCount - 2) << "the runs cover every data line";
  std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;  // [first, end) of every record
  for (const TRun& run : image.runs) {
    ASSERT_EQ(run.lastAddress - run.firstAddress,
              static_cast<std::uint32_t>(run.lastLine - run.firstLine) * cDATA_BYTES);
    for (std::int32_t i = run.firstLine; i <= run.lastLine; ++i) {
      SCOPED_TRACE("line " + std::to_string(i));
      THexRecord record{};
      ASSERT_TRUE(ParseHexLine(Line(image.source, i), record));
      const std::uint32_t address = Address(record);
      EXPECT_EQ(address, run.firstAddress + static_cast<std::uint32_t>(i - run.firstLine) * cDATA_BYTES);
      blocks.emplace_back(address, address + record[cHEX_COUNT]);
    }
  }
  std::sort(blocks.begin(), blocks.end());
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    EXPECT_LE(blocks[i - 1].second, blocks[i].first)
        << "records at " << blocks[i - 1].first << " and " << blocks[i].first << " overlap";
  }
  EXPECT_LE(blocks.back().second, 0x10000U) << "16-bit addresses";
}

// What the update checks before it writes anything.
TEST_P(BuiltInImage, PassesTheImageCheck) {
  const TImageCheck check = CheckFirmwareImage(GetParam().source);
  EXPECT_TRUE(check.Ok()) << ImageCheckText(check);
}

// An image is marked as placeholder exactly when the firmware file it was
// generated from says so; real firmware files carry no such remark.
TEST_P(BuiltInImage, IsMarkedAsPlaceholderExactlyWhenItsFileIsOne) {
  std::ifstream file(std::string(VORTEL_IMAGES_DIR) + "/" + GetParam().fileName, std::ios::binary);
  ASSERT_TRUE(file.is_open()) << GetParam().fileName;
  bool remark = false;
  for (std::string line; std::getline(file, line);) remark = remark || line.starts_with("remark=placeholder");
  EXPECT_EQ(IsPlaceholderImage(GetParam().source), remark);
}

INSTANTIATE_TEST_SUITE_P(Images, BuiltInImage, ::testing::ValuesIn(cIMAGES),
                         [](const ::testing::TestParamInfo<TImage>& param) {
                           return "Source" + std::to_string(param.param.source);
                         });

TEST(BuiltInImages, OnlyBuiltInImagesCanBePlaceholders) {
  EXPECT_FALSE(IsPlaceholderImage(cFW_NONE));
  EXPECT_FALSE(IsPlaceholderImage(cFW_FILE));
  EXPECT_FALSE(IsPlaceholderImage(BuiltInImageCount() + 1));
}

// The first bytes of the lines other parts of the program recognise.
TEST(BuiltInImages, LinesBeginWithTheirCountAddressAndType) {
  EXPECT_EQ(Line(cFW_V1_04, 0).substr(0, 9), ":40800000");
  EXPECT_EQ(Line(cFW_V2_08, 0).substr(0, 9), ":40440000");
  EXPECT_EQ(Line(cFW_V1_04, 226).substr(0, 9), ":40F7C000");
  EXPECT_EQ(Line(cFW_V2_08, 249).substr(0, 9), ":40F7C000");
}

}  // namespace
}  // namespace vortel
