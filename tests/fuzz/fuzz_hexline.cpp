// Arbitrary bytes as a HEX line: the codec must accept or refuse without
// fault, and a line it accepts must rebuild to the very same text. The image
// check agrees with the codec on the same line (an image whose one good line
// is no data record has no records) and can say why it refuses any line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "firmware/uFWVersions.h"
#include "firmware/uFlash.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortel;
  const std::string line(reinterpret_cast<const char*>(data), size);
  HexLine = line;
  const bool bAccepted = HexLineToRecord();
  if (bAccepted) {
    FUZZ_CHECK(RecordToHexLine());
    FUZZ_CHECK(HexLine == line);
  }

  const TImageFault fault = CheckHexLine(line);
  FUZZ_CHECK((fault == TImageFault::NotARecord) == !bAccepted);
  FileLines = {line, std::string(cHEX_END_OF_FILE)};
  const TImageCheck check = CheckFirmwareImage(cFW_FILE);
  // A good line that is no data record (a start address) leaves the image
  // with nothing to write.
  THexRecord record{};
  const bool bData = ParseHexLine(line, record) && record[cHEX_TYPE] == cHEX_TYPE_DATA;
  FUZZ_CHECK(check.fault == (fault == TImageFault::None && !bData ? TImageFault::NoRecords : fault));
  FUZZ_CHECK(ImageCheckText(check).empty() == check.Ok());
  return 0;
}
