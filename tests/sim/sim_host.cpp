/*
 * Builds checksummed frames and record images, and plays the host's part against whatever carries
 * the frames. An image is written to the buffer word by word, a send frame then passes on its
 * length, and a fetch makes an answer ready to be read back the same way. All THost traffic runs
 * through Exchange, which checks every reply. A bad reply marks the test as failed but does not
 * stop the sequence, so later steps still run.
 */
#include "sim_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace vortel::sim::test {

TFrame Frame(std::uint8_t command, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4,
             std::uint8_t p5, std::uint8_t p6) {
  TFrame frame{static_cast<std::uint8_t>(command | cCOMMAND_FLAG), p1, p2, p3, p4, p5, p6, 0};
  // Computed after the flag is set, since the CRC covers the command byte as sent.
  frame[cFRAME_SIZE - 1] = Crc8(frame.data(), cFRAME_SIZE - 1);
  return frame;
}

TFrame SdFrame(TSdAccess access, std::uint8_t sub, std::uint8_t p3, std::uint8_t p4, std::uint8_t p5,
               std::uint8_t p6) {
  return Frame(access.command, access.parameter, sub, p3, p4, p5, p6);
}

TBytes ReplyOf(std::array<std::uint8_t, cFRAME_SIZE - 1> bytes) {
  TBytes reply(bytes.begin(), bytes.end());
  reply.push_back(Crc8(reply.data(), cFRAME_SIZE - 1));
  return reply;
}

bool CrcRight(std::span<const std::uint8_t> reply) {
  // The size test comes first, so back() is not reached on an empty reply.
  return reply.size() == cFRAME_SIZE && Crc8(reply.data(), cFRAME_SIZE - 1) == reply.back();
}

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) {
    // Two digits, a space and the terminating zero fill the four chars.
    std::array<char, 4> digits{};
    std::snprintf(digits.data(), digits.size(), "%02X ", static_cast<unsigned>(b));
    text += digits.data();
  }
  return text;
}

TRecordData Pattern(std::uint8_t seed) {
  TRecordData data{};
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Wraps at 256: seed 250 gives 250, 1, 8. As 7 is odd, no value repeats within the 64 bytes,
    // so a shifted or swapped byte shows up.
    data[i] = static_cast<std::uint8_t>(seed + i * 7);
  }
  return data;
}

TBytes DataImage(std::uint16_t address, const TRecordData& data) {
  // Sized once and filled in place: growing a vector from an initializer
  // list draws a false -Warray-bounds from GCC 12 in optimised builds.
  TBytes image(cIMAGE_HEADER + data.size());
  image[0] = static_cast<std::uint8_t>(cFLASH_RECORD);
  // High byte first: 0x1240 is stored as 0x12, 0x40.
  image[1] = static_cast<std::uint8_t>(address >> 8);
  image[2] = static_cast<std::uint8_t>(address & 0xFF);
  image[3] = cRECORD_DATA;
  std::copy(data.begin(), data.end(), image.begin() + cIMAGE_HEADER);
  return image;
}

TBytes RequestImage(std::uint8_t code) { return {1, 0, 0, cRECORD_REQUEST, code}; }

THost::THost(TSdAccess access, TExchange exchange) : FAccess(access), FExchange(std::move(exchange)) {}

TBytes THost::Exchange(const TFrame& frame) {
  TBytes reply = FExchange(frame);
  EXPECT_TRUE(CrcRight(reply)) << "frame " << Hex(frame) << "got " << Hex(reply);
  // Without this guard an absent reply would be indexed at its first byte.
  if (!reply.empty()) {
    EXPECT_EQ(reply[0] & cREPLY_ERROR_FLAG, 0) << "frame " << Hex(frame) << "got " << Hex(reply);
  }
  // Pads a missing or short reply with zeros, so callers can index the status and data bytes even
  // after a failed check.
  reply.resize(cFRAME_SIZE);
  return reply;
}

TBytes THost::Sd(std::uint8_t sub, std::uint8_t p3, std::uint8_t p4, std::uint8_t p5, std::uint8_t p6) {
  return Exchange(SdFrame(FAccess, sub, p3, p4, p5, p6));
}

void THost::Enter() {
  // The order is 1, 3, 2, not numeric; Restart sends the same pair without 3.
  for (const std::uint8_t control : {cSD_CONTROL_1, cSD_CONTROL_3, cSD_CONTROL_2}) {
    Sd(control);
  }
}

void THost::Restart() {
  Sd(cSD_CONTROL_1);
  Sd(cSD_CONTROL_2);
}

void THost::WriteImage(std::span<const std::uint8_t> image) {
  // Word k goes to sub-command cSD_BUFFER_WORD + k. A five-byte request image takes two frames,
  // the second holding one byte and three zeros.
  for (std::size_t k = 0; k * cWORD_SIZE < image.size(); ++k) {
    std::array<std::uint8_t, cWORD_SIZE> word{};
    const auto part = image.subspan(k * cWORD_SIZE, std::min(cWORD_SIZE, image.size() - k * cWORD_SIZE));
    std::ranges::copy(part, word.begin());
    Sd(static_cast<std::uint8_t>(cSD_BUFFER_WORD + k), word[0], word[1], word[2], word[3]);
  }
}

TBytes THost::ReadImage(std::size_t nBytes) {
  TBytes image;
  for (std::size_t k = 0; k * cWORD_SIZE < nBytes; ++k) {
    const TBytes reply = Sd(static_cast<std::uint8_t>(cSD_BUFFER_WORD + k));
    // The data sits in reply bytes 3 to 6 and arrives inverted: 0xF0 stands for 0x0F.
    for (std::size_t i = 3; i < 3 + cWORD_SIZE; ++i) {
      image.push_back(static_cast<std::uint8_t>(~reply[i]));
    }
  }
  // Cuts the surplus of the last word: for 5 bytes, two words bring 8.
  image.resize(nBytes);
  return image;
}

std::uint8_t THost::SendRecord(std::size_t length) {
  // The length travels in one byte, so it must not exceed 255; the status is the reply's second
  // byte.
  return Sd(cSD_SEND_RECORD, 0, 0, 0, static_cast<std::uint8_t>(length))[1];
}

std::uint8_t THost::FetchRecord(std::size_t length) {
  return Sd(cSD_FETCH_RECORD, 0, 0, 0, static_cast<std::uint8_t>(length))[1];
}

std::uint8_t THost::Request(std::uint8_t code) {
  const TBytes image = RequestImage(code);
  WriteImage(image);
  // Passes the image's own length, without the zeros that padded its last word. The answer still
  // has to be fetched by the caller.
  return SendRecord(image.size());
}

TBytes THost::Identity() {
  constexpr std::size_t cANSWER = cIMAGE_HEADER + cIDENTITY_COUNT;
  EXPECT_EQ(Request(cREQUEST_IDENTITY), cSTATUS_DONE);
  EXPECT_EQ(FetchRecord(cANSWER), cSTATUS_DONE);
  // Reads three whole words, header included, whatever length was fetched.
  return ReadImage(3 * cWORD_SIZE);
}

std::uint8_t THost::SendData(std::uint16_t address, const TRecordData& data) {
  const TBytes image = DataImage(address, data);
  WriteImage(image);
  return SendRecord(image.size());
}

bool THost::ProgramLine(std::uint16_t address, const TRecordData& data) {
  const TBytes image = DataImage(address, data);
  EXPECT_EQ(SendData(address, data), cSTATUS_DONE);
  EXPECT_EQ(FetchRecord(image.size()), cSTATUS_DONE);
  // SendData built the same image from the same arguments, so this compares count, address and
  // type as well as the data.
  return ReadImage(image.size()) == image;
}

}  // namespace vortel::sim::test
