// The contract between the worker and the window: the kinds of notification
// the worker posts, and the result codes a run ends with.
#pragma once

#include <cstdint>

#include "link/uRS232.h"

namespace vortel {

// Notification kinds (the message's wParam); the payload travels in lParam.
inline constexpr std::uint32_t cMSG_DONE = 0;              // FCmd; the run completed
inline constexpr std::uint32_t cMSG_PROGRESS = 1;          // percentage 0..99
inline constexpr std::uint32_t cMSG_RESULT = 10;           // result code, 0 for a foreign exception
inline constexpr std::uint32_t cMSG_LINE_ERROR = 11;       // line index; read-back differed
inline constexpr std::uint32_t cMSG_LINE_CONVERSION = 12;  // line index; line not convertible
inline constexpr std::uint32_t cMSG_REPEAT = 13;           // FCmd; the logger stopped answering
inline constexpr std::uint32_t cMSG_TX_STATUS = 14;        // status code of a refused request
inline constexpr std::uint32_t cMSG_RX_STATUS = 15;        // status code of a missing/malformed answer
inline constexpr std::uint32_t cMSG_CLASS = 20;            // logger class code
inline constexpr std::uint32_t cMSG_VERSION = 21;          // version word, major in the high byte
inline constexpr std::uint32_t cMSG_PLATFORM = 22;         // platform code, 0xFFFF when unknown
inline constexpr std::uint32_t cMSG_PRINT = 23;            // print code, 0xFFFF when unknown
inline constexpr std::uint32_t cMSG_UPDATE_CLASS = 25;     // class an image must be made for
inline constexpr std::uint32_t cMSG_UPDATE_IMAGE = 26;     // FCmd; the selected image is about to go
inline constexpr std::uint32_t cMSG_CHECK_IMAGE = 27;      // firmware source index being compared
// Why the port failed: posted just before the final cMSG_RESULT of a port
// that could not be opened (result 10) or whose call failed (result 11),
// when the port layer knew a reason. Payload: PackPortError. A window that
// does not know the kind ignores it; the final notification is unchanged.
inline constexpr std::uint32_t cMSG_PORT_FAILURE = 16;

// Outside the window's table, so the desktop program ignores it: an attempt
// of a frame failed (payload: that attempt's number, 1 for a frame's first
// failure); counted for the service record.
inline constexpr std::uint32_t cMSG_ATTEMPT_FAILED = 40;

// Outside the window's table as well: the latency timer of the port's USB
// adapter, posted once a run right after the port opened, when the system
// keeps one (link/uAdapterLatency.h). Payload: PackLatency. The front end
// decides whether it is worth telling.
inline constexpr std::uint32_t cMSG_ADAPTER_LATENCY = 41;

// Result codes, carried by EKvo and posted as the payload of cMSG_RESULT.
inline constexpr std::int32_t cEX_PORT_NOT_READY = 10;
inline constexpr std::int32_t cEX_PORT_ERROR = 11;
inline constexpr std::int32_t cEX_CANCELLED = 20;
inline constexpr std::int32_t cEX_NO_ANSWER = 30;  // posted as cMSG_REPEAT, never as a result
inline constexpr std::int32_t cEX_NO_UPDATE = 40;
inline constexpr std::int32_t cEX_NOT_READY = 41;
inline constexpr std::int32_t cEX_LAST_LINE = 42;
inline constexpr std::int32_t cEX_CONVERSION = 43;
inline constexpr std::int32_t cEX_PROGRAMMING = 44;
// A repeated run found another logger at the port than the one its chain of
// runs started with; nothing was written to it.
inline constexpr std::int32_t cEX_OTHER_LOGGER = 45;
inline constexpr std::int32_t cEX_NO_IMAGE = 47;
inline constexpr std::int32_t cEX_WRONG_ANSWER = 48;
inline constexpr std::int32_t cEX_INFO_ONLY = 70;

// Payload of cMSG_RESULT for an exception that is not an EKvo.
inline constexpr std::int32_t cEX_FOREIGN = 0;

// Step part of a status code (kinds 14 and 15): status byte + 256 * step.
inline constexpr std::int32_t cSTEP_IDENTITY = 0;
inline constexpr std::int32_t cSTEP_IDENTITY_FORMAT = 1;
inline constexpr std::int32_t cSTEP_BEGIN = 2;
inline constexpr std::int32_t cSTEP_LINE = 3;
inline constexpr std::int32_t cSTEP_FINISH = 4;

constexpr std::int32_t StatusCode(std::int32_t iStep, std::uint8_t bStatus) { return bStatus + 256 * iStep; }

// Payload of cMSG_PORT_FAILURE: the failure kind in the high byte, the
// operating system's error code in the low 24 bits. Packed into the one
// 32-bit payload so that kind and code arrive as one message, next to the
// final one, and the worker builds no text: the front end makes it. errno
// values and Win32 system error codes fit in 24 bits; a code that does not
// travels as 0 (no code).
inline constexpr int cPORT_FAILURE_SHIFT = 24;
inline constexpr std::uint32_t cPORT_OS_ERROR_MASK = (1u << cPORT_FAILURE_SHIFT) - 1;

constexpr std::int32_t PackPortError(const TPortError& error) {
  const auto uCode = static_cast<std::uint32_t>(error.iOsError);
  const std::uint32_t uPacked = static_cast<std::uint32_t>(error.failure) << cPORT_FAILURE_SHIFT |
                                (uCode <= cPORT_OS_ERROR_MASK ? uCode : 0u);
  return static_cast<std::int32_t>(uPacked);
}

// A kind outside the known set reads as Other.
constexpr TPortError UnpackPortError(std::int32_t iPayload) {
  const auto uPayload = static_cast<std::uint32_t>(iPayload);
  const std::uint32_t uKind = uPayload >> cPORT_FAILURE_SHIFT;
  const auto failure = uKind <= cPORT_FAILURE_LAST ? static_cast<TPortFailure>(uKind) : TPortFailure::Other;
  return {failure, static_cast<std::int32_t>(uPayload & cPORT_OS_ERROR_MASK)};
}

// Payload of cMSG_ADAPTER_LATENCY: where the value was read in the high
// byte, the milliseconds in the low 16 bits (more are cut to the most).
inline constexpr std::uint32_t cLATENCY_MS_MASK = 0xFFFFu;

constexpr std::int32_t PackLatency(const TAdapterLatency& latency) {
  const std::uint32_t uMs = latency.nMs <= cLATENCY_MS_MASK ? latency.nMs : cLATENCY_MS_MASK;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(latency.source) << cPORT_FAILURE_SHIFT | uMs);
}

constexpr TAdapterLatency UnpackLatency(std::int32_t iPayload) {
  const auto uPayload = static_cast<std::uint32_t>(iPayload);
  const auto source = (uPayload >> cPORT_FAILURE_SHIFT) == static_cast<std::uint32_t>(TLatencySource::Registry)
                          ? TLatencySource::Registry
                          : TLatencySource::Sysfs;
  return {uPayload & cLATENCY_MS_MASK, source};
}

}  // namespace vortel
