// The firmware images as a table, one row each, as the overview shows them.
#pragma once

#include <string>
#include <vector>

#include "uFWVersions.h"

namespace vortel::cli {

// The rows the overview shows: the loaded file's when it is the selected
// source, then the built-in images, newest first.
std::vector<TBl3FileHeader> OverviewRows();

// Columns "Firmware", "Version", "Platform", "Print", "Date", "BL", aligned,
// a header line first; every line ends with a line break.
std::string FirmwareTable(const std::vector<TBl3FileHeader>& rows);

}  // namespace vortel::cli
