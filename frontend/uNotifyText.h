// What the user is shown for each notification of the worker: the text, the
// channels it goes to (in order) and what follows for the run. Both front
// ends take their texts from here, so that they speak alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/uPortList.h"
#include "link/uRS232.h"

namespace vortel {

enum class TChannel { Report, Status, Message };

// How a notification ends the run, if it does.
enum class TRunEnd {
  None,              // the run goes on
  Done,              // completed: idle again
  Failed,            // ended with a result: idle again, with a beep
  RepeatAtOnce,      // failed, idle, beep, then a new run at once
  RepeatAfterPause,  // the logger stopped answering: a new run after a pause
};

struct TReaction {
  std::string sText;               // empty: nothing to show
  std::vector<TChannel> channels;  // where the text goes, in this order
  TRunEnd end = TRunEnd::None;
  std::optional<std::int32_t> progress;  // new position of the progress bar
  bool bKnown = true;                    // false: a kind this table does not have
};

// The reaction to a notification. sPortText is the port name the user sees,
// for the text of a port that is not ready.
TReaction ReactionTo(std::uint32_t uKind, std::int32_t iPayload, std::string_view sPortText);

// The text of a run's final result code (kind 10), as ReactionTo gives it.
std::string ResultText(std::int32_t iResult, std::string_view sPortText);

// The last line of a run that was to be repeated when no repeat was left
// (a front end that limits them): "The repeats ran out after 3: the logger
// did not answer." for cEX_NO_ANSWER, "...: a line could not be
// programmed." for cEX_PROGRAMMING.
std::string RepeatsRanOutText(std::int32_t iResult, int nRepeats);

// What is known about a failed port besides the failure itself, looked up
// after it: the system's text for its error code, the programs that hold
// the port, the group that owns its device node.
struct TPortFacts {
  std::string sOsText;
  std::vector<TPortHolder> holders;
  std::string sGroup;
};

// Why the port failed, as one line for the user: what happened, the
// system's text in brackets, and what to do where that is clear. sPort is
// the name the worker was given. Empty for TPortFailure::None.
std::string PortFailureText(const TPortError& error, std::string_view sPort, const TPortFacts& facts);
// The same with the facts looked up on this system now.
std::string DescribePortFailure(const TPortError& error, std::string_view sPort);

// What the adapter's latency timer costs the update and how to set it, once
// for the user; empty when it is fast enough (cLATENCY_SLOW_ABOVE_MS). sPort
// is the port the worker opened (its last part names the sysfs entry).
std::string SlowAdapterText(const TAdapterLatency& latency, std::string_view sPort);

// "USB serial adapter: ftdi_sio, 0403:6001, serial A1": what the port is,
// the driver and serial number where known.
std::string AdapterText(const TUsbIdentity& usb);

// "Start at serial port "<port>"": the first line of every run.
std::string StartText(std::string_view sPortText);

// Texts the desktop program adds to the ones above, where the notifications
// alone would leave a technician guessing.

// After this many repeats of a run whose logger did not answer, the repeat
// text says what to check and how to stop.
inline constexpr int cREPEATS_BEFORE_ADVICE = 3;
// The n-th repeat of a run whose logger stopped answering (n from 1):
// "Repeat 2: the logger did not answer.", and from cREPEATS_BEFORE_ADVICE
// on what to check (cable, power, the port sPortText) and that "Cancel"
// stops the repeats.
std::string RepeatText(int nRepeat, std::string_view sPortText);
// The same advice short enough for a status bar: "Repeat 3: no answer.
// Check cable, power, port; Cancel stops."
std::string RepeatStatusText(int nRepeat);
// A failed attempt of a frame (iAttempt from 1): no answer, or none that
// could be used.
std::string AttemptFailedText(std::int32_t iAttempt);
// Under "Process cancelled!" once the image had begun to go out.
std::string CancelledMidWriteText();
// Under "Only read update info!": the image an update would send (source
// as SelectedFirmware holds it), or that none matched.
std::string InfoOnlyImageText(std::int32_t iSource);
// The report line that names the firmware file a run takes its image from.
std::string FirmwareFileText(std::string_view sFile, std::int32_t iSource);
// A firmware file that cannot be used, with the reason on a second line.
std::string FileRefusedText(std::string_view sFile, std::string_view sReason);

// "hh-nn-ss": the time stamp of a report line, in local time.
std::string ReportTimeStamp();
// A report line: the time stamp, " -> ", the text.
std::string ReportLine(std::string_view sText);

}  // namespace vortel
