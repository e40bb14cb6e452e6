// The generator: the module it wrote from data/small_image.hex at build time
// compiles (this file includes it) and serves exactly what loading that file
// gives: the header, the date with its quote, backslash, tab and non-ASCII
// byte included, and the HEX lines without the key=value line among them.
#include "firmware/uFWVersions.h"
#include "uFW_VORTEL_V3_05_PF65534_PR40_BL3_7.h"

#include <gtest/gtest.h>

#include <string>

namespace vortel {
namespace {

namespace generated = uFW_VORTEL_V3_05_PF65534_PR40_BL3_7;

TEST(Fwgen, ModuleServesTheLinesOfItsFirmwareFile) {
  std::string error;
  ASSERT_TRUE(LoadFirmwareFile(VORTEL_SMALL_IMAGE, &error)) << error;
  ASSERT_EQ(FileLines.size(), 3U) << "the fixture holds three records";
  EXPECT_EQ(FileHeader.kvo_date, "say \"hi\" \\ caf\xE9\tend");

  EXPECT_EQ(BuiltInHeader(generated::cIMAGE), FileHeader);
  ASSERT_EQ(generated::cLINE_COUNT, FileLines.size());
  ASSERT_EQ(generated::cIMAGE.lines.size(), FileLines.size());
  for (std::size_t i = 0; i < FileLines.size(); ++i) {
    EXPECT_EQ(generated::cIMAGE.lines[i], FileLines[i]) << "line " << i;
  }
  EXPECT_FALSE(generated::cIMAGE.placeholder) << "the file carries no placeholder remark";
}

}  // namespace
}  // namespace vortel
