/*
 * Turns firmware headers into rows of text; captions and cells are matched by position alone, so a
 * column moved in one must move in the other.
 */
#include "frontend/uOverview.h"

#include <cstdio>

namespace vortel {

const TOverviewRow& OverviewCaptions() {
  static const TOverviewRow captions = {"Firmware", "Version", "Platform", "Print", "Date", "BL"};
  return captions;
}

std::vector<TBl3FileHeader> OverviewHeaders() {
  std::vector<TBl3FileHeader> headers;
  if (SelectedFirmware.load() == cFW_FILE) headers.push_back(GetFirmwareHeader(cFW_FILE));
  // Built-in sources count from 1: with three images this adds 3, 2, 1, and with none it adds
  // nothing.
  for (std::int32_t source = BuiltInImageCount(); source >= 1; --source) headers.push_back(GetFirmwareHeader(source));
  return headers;
}

TOverviewRow OverviewRow(const TBl3FileHeader& h) {
  char version[32];
  // The minor number is padded to two digits, so 2 and 8 give "2.08" and 2 and 10 give "2.10"; the
  // boot loader's below is not.
  std::snprintf(version, sizeof version, "%u.%.2u", unsigned{h.kvo_verH}, unsigned{h.kvo_verL});
  char bootLoader[32];
  std::snprintf(bootLoader, sizeof bootLoader, "%u.%u", unsigned{h.kvo_bl}, unsigned{h.kvo_bl_ver});
  return {std::string(DeviceClassText(h.kvo_class, h.kvo_print)),
          version,
          std::string(PlatformText(h.kvo_platform)),
          std::string(PrintText(h.kvo_print)),
          h.kvo_date,
          bootLoader};
}

}  // namespace vortel
