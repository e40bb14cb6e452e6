// The firmware images as a table, one row each, as the overview shows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/uOverview.h"

namespace vortel::cli {

// Columns "Firmware", "Version", "Platform", "Print", "Date", "BL", aligned,
// a header line first; every line ends with a line break.
std::string FirmwareTable(const std::vector<TBl3FileHeader>& headers);

// A note line on those of the sources that are placeholder images, by
// version in the order given: "Note: the built-in image 2.08 is a
// placeholder, ...\n"; empty when none is.
std::string PlaceholderNote(const std::vector<std::int32_t>& sources);

// The built-in sources in the order the table lists them, newest first.
std::vector<std::int32_t> BuiltInSources();

}  // namespace vortel::cli
