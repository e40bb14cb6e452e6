// The host's side of the conversation with the simulated logger, written
// out frame by frame for the tests: each step is the frames an updater sends,
// over whatever carries a frame to the logger and its reply back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "sim/uLoggerSim.h"

namespace vortel::sim::test {

using TRecordData = std::array<std::uint8_t, cFLASH_RECORD>;

// A command frame with its CRC.
TFrame Frame(std::uint8_t command, std::uint8_t p1 = 0, std::uint8_t p2 = 0, std::uint8_t p3 = 0, std::uint8_t p4 = 0,
             std::uint8_t p5 = 0, std::uint8_t p6 = 0);
// An SD frame: the logger's SD access, the sub-command and data p3..p6.
TFrame SdFrame(TSdAccess access, std::uint8_t sub, std::uint8_t p3 = 0, std::uint8_t p4 = 0, std::uint8_t p5 = 0,
               std::uint8_t p6 = 0);
// A reply of the seven given bytes and their CRC.
TBytes ReplyOf(std::array<std::uint8_t, cFRAME_SIZE - 1> bytes);
bool CrcRight(std::span<const std::uint8_t> reply);
std::string Hex(std::span<const std::uint8_t> bytes);

// 64 bytes that differ from record to record.
TRecordData Pattern(std::uint8_t seed);
// The image of a data record: count 64, address, type 0, data.
TBytes DataImage(std::uint16_t address, const TRecordData& data);
// The image of a request: count 1, address 0, type 5, code.
TBytes RequestImage(std::uint8_t code);

class THost {
 public:
  // Carries one frame and returns the reply as it came (empty: none).
  using TExchange = std::function<TBytes(const TFrame&)>;

  THost(TSdAccess access, TExchange exchange);

  // One frame; a reply that is not 8 bytes with a right CRC and without the
  // error flag fails the test.
  TBytes Exchange(const TFrame& frame);
  TBytes Sd(std::uint8_t sub, std::uint8_t p3 = 0, std::uint8_t p4 = 0, std::uint8_t p5 = 0, std::uint8_t p6 = 0);

  void Enter();    // control 1, 3, 2
  void Restart();  // control 1, 2
  void WriteImage(std::span<const std::uint8_t> image);
  // The first nBytes of the controller's answer, read word by word and
  // inverted back.
  TBytes ReadImage(std::size_t nBytes);
  std::uint8_t SendRecord(std::size_t length);
  std::uint8_t FetchRecord(std::size_t length);
  std::uint8_t Request(std::uint8_t code);
  // Request, fetch and read: the 12 bytes of the identity answer.
  TBytes Identity();
  // Writes the record and sends it; the send status.
  std::uint8_t SendData(std::uint16_t address, const TRecordData& data);
  // A line as the updater programs it: send, fetch, read back; true when the
  // read-back equals what was sent.
  bool ProgramLine(std::uint16_t address, const TRecordData& data);

 private:
  TSdAccess FAccess;
  TExchange FExchange;
};

}  // namespace vortel::sim::test
