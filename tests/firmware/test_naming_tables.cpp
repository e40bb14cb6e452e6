// The naming tables: which codes have a name, the few names other code relies
// on, and the one class whose name depends on the print.
#include "firmware/uFWVersions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string_view>

namespace vortel {
namespace {

constexpr std::uint16_t cCLASS_BY_PRINT = 26135;
constexpr std::uint16_t cPRINT_VARIANT_A = 38;
constexpr std::uint16_t cPRINT_VARIANT_B = 39;
constexpr std::uint32_t cCODE_COUNT = 0x10000;
// Prints around the variant prints and the table's ends.
constexpr std::uint16_t cSAMPLE_PRINTS[] = {0, 1, 37, cPRINT_VARIANT_A, cPRINT_VARIANT_B, 40, 41, 0xFFFE, 0xFFFF};

bool InRange(std::uint32_t code, std::uint32_t first, std::uint32_t last) { return code >= first && code <= last; }

bool IsClassCode(std::uint32_t c) {
  return c == 26000 || InRange(c, 26113, 26124) || InRange(c, 26126, 26157) || InRange(c, 51200, 51202);
}
bool IsPlatformCode(std::uint32_t c) { return c <= 19 || c == 0xFFFE; }
bool IsPrintCode(std::uint32_t c) { return c <= 40; }

bool IsDisplayable(std::string_view text) {
  return !text.empty() && text != cUNKNOWN_TEXT && text.find_first_of("\r\n") == std::string_view::npos;
}

// Walks every code: exactly the expected ones are named, each with a
// displayable text, and no two codes share a name (a copy-paste slip in a
// table would). Returns how many codes were named.
int CheckTable(const std::function<std::string_view(std::uint16_t)>& text, bool (*isNamed)(std::uint32_t)) {
  int named = 0;
  std::set<std::string_view> seen;
  for (std::uint32_t c = 0; c < cCODE_COUNT; ++c) {
    const auto name = text(static_cast<std::uint16_t>(c));
    if (!isNamed(c)) {
      EXPECT_EQ(name, cUNKNOWN_TEXT) << "code " << c;
      continue;
    }
    ++named;
    EXPECT_TRUE(IsDisplayable(name)) << "code " << c << ": '" << name << "'";
    EXPECT_TRUE(seen.insert(name).second) << "code " << c << " repeats '" << name << "'";
  }
  return named;
}

TEST(NamingTables, ClassTableNamesExactlyTheKnownCodes) {
  // Any print other than the two variant prints; for the other classes the print never matters.
  const auto withoutVariantPrint = [](std::uint16_t c) { return DeviceClassText(c, cCODE_UNKNOWN); };
  EXPECT_EQ(CheckTable(withoutVariantPrint, IsClassCode), 48);
  for (std::uint32_t c = 0; c < cCODE_COUNT; ++c) {
    if (c == cCLASS_BY_PRINT) continue;
    const auto code = static_cast<std::uint16_t>(c);
    const auto name = DeviceClassText(code, cCODE_UNKNOWN);
    for (auto print : cSAMPLE_PRINTS) ASSERT_EQ(DeviceClassText(code, print), name) << c << "/" << print;
  }
}

TEST(NamingTables, PlatformAndPrintTablesNameExactlyTheKnownCodes) {
  EXPECT_EQ(CheckTable(PlatformText, IsPlatformCode), 21);
  EXPECT_EQ(CheckTable(PrintText, IsPrintCode), 41);
}

TEST(NamingTables, FixedClassNames) {
  struct TCase {
    std::uint16_t classCode;
    std::string_view text;
  };
  const TCase cases[] = {
      {26000, "Prototype"},   {51200, "BL"},           {51201, "BL2"},         {51202, "BL3"},
      {26125, cUNKNOWN_TEXT}, {26158, cUNKNOWN_TEXT},  {26112, cUNKNOWN_TEXT}, {51203, cUNKNOWN_TEXT},
      {0, cUNKNOWN_TEXT},     {0xFFFF, cUNKNOWN_TEXT},
  };
  for (const auto& c : cases) {
    for (auto print : cSAMPLE_PRINTS) {
      EXPECT_EQ(DeviceClassText(c.classCode, print), c.text) << c.classCode << "/" << print;
    }
  }
  EXPECT_TRUE(IsDisplayable(DeviceClassText(cCLASS_SD_CONTROLLER, cCODE_UNKNOWN)));
}

TEST(NamingTables, OneClassIsNamedByItsPrint) {
  const auto print38 = DeviceClassText(cCLASS_BY_PRINT, cPRINT_VARIANT_A);
  const auto print39 = DeviceClassText(cCLASS_BY_PRINT, cPRINT_VARIANT_B);
  const auto other = DeviceClassText(cCLASS_BY_PRINT, cCODE_UNKNOWN);
  for (auto name : {print38, print39, other}) EXPECT_TRUE(IsDisplayable(name)) << name;
  EXPECT_NE(print38, print39);
  EXPECT_NE(print38, other);
  EXPECT_NE(print39, other);
  for (auto print : cSAMPLE_PRINTS) {
    if (print == cPRINT_VARIANT_A || print == cPRINT_VARIANT_B) continue;
    EXPECT_EQ(DeviceClassText(cCLASS_BY_PRINT, print), other) << print;
  }

  // No other class shares any of the three names.
  for (std::uint32_t c = 0; c < cCODE_COUNT; ++c) {
    if (c == cCLASS_BY_PRINT) continue;
    const auto name = DeviceClassText(static_cast<std::uint16_t>(c), cCODE_UNKNOWN);
    ASSERT_TRUE(name != print38 && name != print39) << c;
  }
}

TEST(NamingTables, CheckedCodesKeepOnlyNamedOnes) {
  // Covers 20 and 0xFFFF (unknown platform), 0xFFFE (named platform), 40 and 41 (last and first past the prints).
  for (std::uint32_t c = 0; c < cCODE_COUNT; ++c) {
    const auto code = static_cast<std::uint16_t>(c);
    ASSERT_EQ(CheckedPlatform(code), IsPlatformCode(c) ? code : cCODE_UNKNOWN) << c;
    ASSERT_EQ(CheckedPrint(code), IsPrintCode(c) ? code : cCODE_UNKNOWN) << c;
  }
}

}  // namespace
}  // namespace vortel
