// One case of the fault campaign: a logger, the image to send (a built-in
// one or a small firmware file in internal mode), a fault schedule and
// perhaps a Cancel at some moment. Drawn from a seed, or decoded from a
// fuzzer's bytes; either way the same case runs the same way every time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "firmware/uFWVersions.h"
#include "sim/uAdapterStage.h"
#include "sim/uFaultSchedule.h"
#include "sim/uLoggerSim.h"

namespace vortel::faults {

struct TFaultCase {
  sim::TDeviceIdentity device;
  // A firmware file (header and lines) as source 0; none: the built-in images.
  std::optional<TBl3FileHeader> fileHeader;
  std::vector<std::string> fileLines;
  bool bCheckClass = true;
  bool bReadInfoOnly = false;
  sim::TFaultSchedule schedule;
  // Cancel is pressed when the logger has received this frame.
  std::optional<std::uint32_t> cancelAtFrame;
  // The line runs through a USB adapter of this policy: replies are held
  // and batched, and what is held through a purge still arrives.
  std::optional<sim::TAdapterPolicy> adapter;
};

// The frames a run without faults sends for this case, about: the bound
// of the frames a schedule picks.
std::uint32_t CleanFrames(const TFaultCase& c);

// bPlainReplies: the logger's replies hold nothing beyond the protocol
// (sim::TDeviceIdentity::plainReplies).
TFaultCase DrawCase(std::uint64_t seed, bool bPlainReplies = false);
// The first cSETUP_BYTES choose the logger (its reply style too), the image
// and the Cancel; the rest is the schedule (sim::DecodeFaultSchedule).
inline constexpr std::size_t cSETUP_BYTES = 8;
TFaultCase DecodeCase(const std::uint8_t* pData, std::size_t nSize);

// The firmware file of a case as a file holds it (header, then the lines,
// each ending with CR LF); empty for a case with the built-in images.
std::string FirmwareFileText(const TFaultCase& c);

// The case in words: device, image, settings, Cancel and the schedule in
// its text form.
std::string CaseText(const TFaultCase& c);

}  // namespace vortel::faults
