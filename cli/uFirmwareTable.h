// The firmware images as a table, one row each, as the overview shows them.
#pragma once

#include <string>
#include <vector>

#include "frontend/uOverview.h"

namespace vortel::cli {

// Columns "Firmware", "Version", "Platform", "Print", "Date", "BL", aligned,
// a header line first; every line ends with a line break.
std::string FirmwareTable(const std::vector<TBl3FileHeader>& headers);

}  // namespace vortel::cli
