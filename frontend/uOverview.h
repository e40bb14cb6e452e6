// The firmware overview: which images it lists and how each row reads. The
// desktop's overview window and the command line's firmware table both show
// it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "firmware/uFWVersions.h"

namespace vortel {

inline constexpr std::size_t cOVERVIEW_COLUMNS = 6;
using TOverviewRow = std::array<std::string, cOVERVIEW_COLUMNS>;

// "Firmware", "Version", "Platform", "Print", "Date", "BL".
const TOverviewRow& OverviewCaptions();

// The headers the overview lists: the loaded file's while it is the
// selected source, then the built-in images, newest first.
std::vector<TBl3FileHeader> OverviewHeaders();

// One row: class name, version "2.08", platform, print, date, boot loader
// "2.1" (numbers unsigned, so an unknown generation reads 65535).
TOverviewRow OverviewRow(const TBl3FileHeader& header);

}  // namespace vortel
