// The form in which a firmware image is built into the program: the numbers
// and date of its header and a constant table of its Intel HEX lines. The
// modules uFW_VORTEL_* are generated in this form by tools/fwgen; the
// catalogue (uFWVersions) serves them as firmware sources 1 and 2.
//
// Everything here is a literal type, so that an image is constant data in
// the program, initialised before any code runs.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vortel {

struct TBuiltInImage {
  std::uint16_t kvo_class;
  std::uint16_t kvo_verH;
  std::uint16_t kvo_verL;
  std::uint16_t kvo_platform;
  std::uint16_t kvo_print;
  std::string_view kvo_date;
  std::uint16_t kvo_bl;
  std::uint16_t kvo_bl_ver;
  // One Intel HEX record per entry, the end-of-file record last.
  std::span<const std::string_view> lines;
  // Made from a placeholder firmware file: a fixed pattern with the real
  // image's header and layout, not firmware for a real controller.
  bool placeholder = false;
};

}  // namespace vortel
