// Arbitrary bytes as a HEX line: the codec must accept or refuse without
// fault, and a line it accepts must rebuild to the very same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "firmware/uFlash.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortel;
  HexLine.assign(reinterpret_cast<const char*>(data), size);
  if (HexLineToRecord()) {
    const std::string accepted = HexLine;
    FUZZ_CHECK(RecordToHexLine());
    FUZZ_CHECK(HexLine == accepted);
  }
  return 0;
}
