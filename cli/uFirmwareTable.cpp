#include "cli/uFirmwareTable.h"

#include <QString>

#include <algorithm>
#include <array>

namespace vortel::cli {
namespace {

constexpr std::size_t cCOLUMNS = cOVERVIEW_COLUMNS;
using TRow = TOverviewRow;
constexpr std::string_view cCOLUMN_GAP = "  ";

// Characters as a terminal shows them, not bytes: a date may hold UTF-8.
std::size_t Width(const std::string& text) { return static_cast<std::size_t>(QString::fromStdString(text).size()); }

}  // namespace

std::string FirmwareTable(const std::vector<TBl3FileHeader>& headers) {
  std::vector<TRow> rows = {OverviewCaptions()};
  std::transform(headers.begin(), headers.end(), std::back_inserter(rows), OverviewRow);
  std::array<std::size_t, cCOLUMNS> widths{};
  for (const TRow& row : rows)
    for (std::size_t c = 0; c < cCOLUMNS; ++c) widths[c] = std::max(widths[c], Width(row[c]));

  std::string table;
  for (const TRow& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < cCOLUMNS; ++c) {
      line += row[c];
      if (c + 1 < cCOLUMNS) line += std::string(widths[c] - Width(row[c]), ' ') + std::string(cCOLUMN_GAP);
    }
    table += line + "\n";
  }
  return table;
}

}  // namespace vortel::cli
