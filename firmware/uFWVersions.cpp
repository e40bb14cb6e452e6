// The naming tables: class, platform and print codes as text.
#include "firmware/uFWVersions.h"

#include <algorithm>
#include <span>

namespace vortel {
namespace {

// One row of a naming table. The text views a string literal, so what the lookups return stays
// valid for the whole run of the program.
struct TCodeText {
  std::uint16_t code;
  std::string_view text;
};

// Tables are sorted by code so that a lookup is a binary search; checked at
// compile time below, since an out-of-order row would silently go missing.
constexpr bool IsStrictlySorted(std::span<const TCodeText> table) {
  // Looks for a neighbouring pair that does not rise. Because of >=, a code entered twice fails as
  // well as one out of order; a table with no row or one row passes.
  return std::adjacent_find(table.begin(), table.end(),
                            [](const TCodeText& a, const TCodeText& b) { return a.code >= b.code; }) == table.end();
}

// Being constexpr, it also serves the compile-time check below. It relies on the table being
// sorted and does not test that itself.
constexpr std::string_view Lookup(std::span<const TCodeText> table, std::uint16_t code) {
  const auto it = std::lower_bound(table.begin(), table.end(), code,
                                   [](const TCodeText& row, std::uint16_t key) { return row.code < key; });
  // lower_bound yields the first row whose code is not below the one sought, which need not be a
  // match: 26125 lands on the row of 26126, and the comparison turns that into cUNKNOWN_TEXT. A
  // code above the last row, such as 60000 for a class, yields end(), which must not be
  // dereferenced, hence the order of the two tests.
  return (it != table.end() && it->code == code) ? it->text : cUNKNOWN_TEXT;
}

// The class whose model comes in variants told apart by the print.
constexpr std::uint16_t cCLASS_BY_PRINT = 26135;
// These matter only together with cCLASS_BY_PRINT; for other classes the print does not change the
// class name.
constexpr std::uint16_t cPRINT_VARIANT_A = 38;
constexpr std::uint16_t cPRINT_VARIANT_B = 39;

// Every class except cCLASS_BY_PRINT; 26125 was never assigned.
constexpr auto cCLASS_TABLE = std::to_array<TCodeText>({
    {26000, "Prototype"},
    {26113, "VL-M113"},
    {26114, "VL-M114"},
    {26115, "VL-M115"},
    {26116, "VL-M116"},
    {26117, "VL-M117"},
    {26118, "VL-M118"},
    {26119, "VL-M119"},
    {26120, "VL-M120"},
    {26121, "VL-M121"},
    {cCLASS_SD_CONTROLLER, "SD controller"},
    {26123, "VL-M123"},
    {26124, "VL-M124"},
    {26126, "VL-M126"},
    {26127, "VL-M127"},
    {26128, "VL-M128"},
    {26129, "VL-M129"},
    {26130, "VL-M130"},
    {26131, "VL-M131"},
    {26132, "VL-M132"},
    {26133, "VL-M133"},
    {26134, "VL-M134"},
    {26136, "VL-M136"},
    {26137, "VL-M137"},
    {26138, "VL-M138"},
    {26139, "VL-M139"},
    {26140, "VL-M140"},
    {26141, "VL-M141"},
    {26142, "VL-M142"},
    {26143, "VL-M143"},
    {26144, "VL-M144"},
    {26145, "VL-M145"},
    {26146, "VL-M146"},
    {26147, "VL-M147"},
    {26148, "VL-M148"},
    {26149, "VL-M149"},
    {26150, "VL-M150"},
    {26151, "VL-M151"},
    {26152, "VL-M152"},
    {26153, "VL-M153"},
    {26154, "VL-M154"},
    {26155, "VL-M155"},
    {26156, "VL-M156"},
    {26157, "VL-M157"},
    {51200, "BL"},
    {51201, "BL2"},
    {51202, "BL3"},
});

// The codes jump from 19 to 0xFFFE, so 20 is unknown while 0xFFFE is a valid platform. A new row
// belongs before the last one.
constexpr auto cPLATFORM_TABLE = std::to_array<TCodeText>({
    {0, "PF-00 core"},
    {1, "PF-01 core"},
    {2, "PF-02 core"},
    {3, "PF-03 core"},
    {4, "PF-03 core, RM-A radio"},
    {5, "PF-03 core, RM-B radio"},
    {6, "PF-04 core"},
    {7, "PF-04 core, RM-A radio"},
    {8, "PF-04 core, RM-B radio"},
    {9, "PF-04 core, RM-C radio"},
    {10, "PF-05 core"},
    {11, "PF-05 core, RM-A radio"},
    {12, "PF-05 core, RM-B radio"},
    {13, "PF-05 core, RM-C radio"},
    {14, "PF-06 core"},
    {15, "PF-06 core, RM-C radio"},
    {16, "PF-06 core, RM-D radio"},
    {17, "PF-07 core"},
    {18, "PF-07 core, RM-D radio"},
    {19, "PF-08 core"},
    {0xFFFE, "PF-generic"},
});

// Codes 0 to 40 without a gap; 41 is the first unknown print.
constexpr auto cPRINT_TABLE = std::to_array<TCodeText>({
    {0, "Board R00"},  {1, "Board R01"},  {2, "Board R02"},  {3, "Board R03"},  {4, "Board R04"},  {5, "Board R05"},
    {6, "Board R06"},  {7, "Board R07"},  {8, "Board R08"},  {9, "Board R09"},  {10, "Board R10"}, {11, "Board R11"},
    {12, "Board R12"}, {13, "Board R13"}, {14, "Board R14"}, {15, "Board R15"}, {16, "Board R16"}, {17, "Board R17"},
    {18, "Board R18"}, {19, "Board R19"}, {20, "Board R20"}, {21, "Board R21"}, {22, "Board R22"}, {23, "Board R23"},
    {24, "Board R24"}, {25, "Board R25"}, {26, "Board R26"}, {27, "Board R27"}, {28, "Board R28"}, {29, "Board R29"},
    {30, "Board R30"}, {31, "Board R31"}, {32, "Board R32"}, {33, "Board R33"}, {34, "Board R34"}, {35, "Board R35"},
    {36, "Board R36"}, {37, "Board R37"}, {38, "Board R38"}, {39, "Board R39"}, {40, "Board R40"},
});

// A misplaced or repeated row stops the build here. This covers the named constant too:
// cCLASS_SD_CONTROLLER has to lie between 26121 and 26123.
static_assert(IsStrictlySorted(cCLASS_TABLE));
static_assert(IsStrictlySorted(cPLATFORM_TABLE));
static_assert(IsStrictlySorted(cPRINT_TABLE));
// A row for this class would never be reached, as DeviceClassText answers for it before it looks
// in the table.
static_assert(Lookup(cCLASS_TABLE, cCLASS_BY_PRINT) == cUNKNOWN_TEXT, "named by print only");

}  // namespace

// Class 26135 with print 38 gives "VL-M135-A", while 26134 with print 38 gives "VL-M134", the
// print being ignored.
std::string_view DeviceClassText(std::uint16_t classCode, std::uint16_t printCode) {
  if (classCode == cCLASS_BY_PRINT) {
    switch (printCode) {
      case cPRINT_VARIANT_A: return "VL-M135-A";
      case cPRINT_VARIANT_B: return "VL-M135-B";
      // A print that names no variant, even one missing from the print table, still gets the
      // model's base name and not cUNKNOWN_TEXT.
      default: return "VL-M135";
    }
  }
  return Lookup(cCLASS_TABLE, classCode);
}

std::string_view PlatformText(std::uint16_t platformCode) { return Lookup(cPLATFORM_TABLE, platformCode); }

std::string_view PrintText(std::uint16_t printCode) { return Lookup(cPRINT_TABLE, printCode); }

// Passes a known code through and maps the rest to cCODE_UNKNOWN: 19 stays 19, 20 does not. The
// test compares texts, so no table row may itself carry cUNKNOWN_TEXT, or its code would count as
// unknown.
std::uint16_t CheckedPlatform(std::uint16_t platformCode) {
  return PlatformText(platformCode) == cUNKNOWN_TEXT ? cCODE_UNKNOWN : platformCode;
}

// The same rule for prints: 0 and 40 are kept, 41 becomes cCODE_UNKNOWN.
std::uint16_t CheckedPrint(std::uint16_t printCode) {
  return PrintText(printCode) == cUNKNOWN_TEXT ? cCODE_UNKNOWN : printCode;
}

}  // namespace vortel
