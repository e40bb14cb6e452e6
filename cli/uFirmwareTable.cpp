#include "uFirmwareTable.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstdio>

namespace vortel::cli {
namespace {

constexpr std::size_t cCOLUMNS = 6;
using TRow = std::array<std::string, cCOLUMNS>;
constexpr std::string_view cCOLUMN_GAP = "  ";

const TRow cHEADER = {"Firmware", "Version", "Platform", "Print", "Date", "BL"};

TRow RowOf(const TBl3FileHeader& h) {
  char version[32];
  std::snprintf(version, sizeof version, "%d.%.2d", h.kvo_verH, h.kvo_verL);
  char bootLoader[32];
  std::snprintf(bootLoader, sizeof bootLoader, "%u.%u", static_cast<unsigned>(h.kvo_bl),
                static_cast<unsigned>(h.kvo_bl_ver));
  return {std::string(DeviceClassText(h.kvo_class, h.kvo_print)), version, std::string(PlatformText(h.kvo_platform)),
          std::string(PrintText(h.kvo_print)), h.kvo_date, bootLoader};
}

// Characters as a terminal shows them, not bytes: a date may hold UTF-8.
std::size_t Width(const std::string& text) { return static_cast<std::size_t>(QString::fromStdString(text).size()); }

}  // namespace

std::vector<TBl3FileHeader> OverviewRows() {
  std::vector<TBl3FileHeader> rows;
  if (SelectedFirmware.load() == cFW_FILE) rows.push_back(GetFirmwareHeader(cFW_FILE));
  for (std::int32_t i = BuiltInImageCount(); i >= 1; --i) rows.push_back(GetFirmwareHeader(i));
  return rows;
}

std::string FirmwareTable(const std::vector<TBl3FileHeader>& headers) {
  std::vector<TRow> rows = {cHEADER};
  std::transform(headers.begin(), headers.end(), std::back_inserter(rows), RowOf);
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
