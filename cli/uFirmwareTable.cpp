/*
 * Lays out firmware headers as an aligned text table and words the note on placeholder images. The
 * table is made in passes over the rows, captions included: convert, escape, measure, then pad,
 * since a column's width is known only once its longest cell has been seen.
 */
#include "cli/uFirmwareTable.h"

#include <QString>

#include <algorithm>
#include <array>

#include "cli/console/uOutput.h"

namespace vortel::cli {
namespace {

constexpr std::size_t cCOLUMNS = cOVERVIEW_COLUMNS;
using TRow = TOverviewRow;
constexpr std::string_view cCOLUMN_GAP = "  ";
constexpr std::size_t cVERSION_COLUMN = 1;

// Characters as a terminal shows them, not bytes: a date may hold UTF-8.
std::size_t Width(const std::string& text) { return static_cast<std::size_t>(QString::fromStdString(text).size()); }

}  // namespace

std::string FirmwareTable(const std::vector<TBl3FileHeader>& headers) {
  std::vector<TRow> rows = {OverviewCaptions()};
  std::transform(headers.begin(), headers.end(), std::back_inserter(rows), OverviewRow);
  // A file's header may hold anything; the terminal gets it escaped.
  for (TRow& row : rows)
    for (std::string& cell : row) cell = Printable(cell);
  // Measured after the escaping, which can change a cell's length. The caption row counts too, so
  // a column is never narrower than its caption.
  std::array<std::size_t, cCOLUMNS> widths{};
  for (const TRow& row : rows)
    for (std::size_t c = 0; c < cCOLUMNS; ++c) widths[c] = std::max(widths[c], Width(row[c]));

  std::string table;
  for (const TRow& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < cCOLUMNS; ++c) {
      line += row[c];
      // The last column gets no padding. The subtraction cannot wrap, as widths[c] is the maximum
      // over these same rows.
      if (c + 1 < cCOLUMNS) line += std::string(widths[c] - Width(row[c]), ' ') + std::string(cCOLUMN_GAP);
    }
    table += line + "\n";
  }
  return table;
}

std::string PlaceholderNote(const std::vector<std::int32_t>& sources) {
  std::vector<std::string> versions;
  for (const std::int32_t source : sources)
    if (IsPlaceholderImage(source)) versions.push_back(OverviewRow(GetFirmwareHeader(source))[cVERSION_COLUMN]);
  if (versions.empty()) return {};
  std::string list;
  // Two versions give "a and b", three give "a, b and c": at i = 2 of 3, i + 1 equals the size and
  // selects " and ".
  for (std::size_t i = 0; i < versions.size(); ++i)
    list += (i == 0 ? "" : i + 1 == versions.size() ? " and " : ", ") + versions[i];
  return versions.size() == 1
             ? "Note: the built-in image " + list +
                   " is a placeholder, a fixed pattern and not firmware: never send it to a real controller.\n"
             : "Note: the built-in images " + list +
                   " are placeholders, fixed patterns and not firmware: never send them to a real controller.\n";
}

std::vector<std::int32_t> BuiltInSources() {
  std::vector<std::int32_t> sources;
  // Two built-in images give {2, 1}; a count of 0 gives an empty list.
  for (std::int32_t source = BuiltInImageCount(); source >= 1; --source) sources.push_back(source);
  return sources;
}

}  // namespace vortel::cli
