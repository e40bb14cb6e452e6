/*
 * Plays one fault case as a whole update session on a simulated line and judges the outcome
 * against what the case itself calls for. RunCase sets the process-wide settings, loads the case's
 * firmware file if it has one, works out the expected image and then runs the real worker on the
 * calling thread, again where the result asks for a repeat. Messages are read back after each run;
 * flash, restarts and frames of the logger model are judged after the last. Settings, catalogue
 * and port name are shared by the process, so cases must run one after another. TCampaign sums the
 * results up.
 */
#include "faults/fault_run.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>

#include "firmware/uFWVersions.h"
#include "firmware/uFlash.h"
#include "frontend/uNotifyText.h"
#include "frontend/uRunControl.h"
#include "link/uNotifications.h"
#include "link/uRS232.h"
#include "link/uWindowMessages.h"
#include "update/uSDCommThread.h"

namespace vortel::faults {
namespace {

using namespace std::chrono_literals;

const std::string cPORT = "sim:fault-campaign";
// Simulated time between two runs after "no answer". TimeBound allows for it once per run, so a
// longer pause here widens the limit too.
constexpr std::chrono::milliseconds cREPEAT_PAUSE{1500};
// A frame and its reply on the line at 9600 baud, and the fixed pauses of
// a run (synchronisation, entry, finish, restart) with the quiet windows.
constexpr auto cFRAME_TIME = std::chrono::nanoseconds{2 * cFRAME_SIZE * std::chrono::nanoseconds{10s}.count() /
                                                      cLINK_BAUD};
constexpr std::chrono::nanoseconds cRUN_PAUSES = 6s;
// What a fault may cost at most beyond its own delay: a frame's five
// attempts with their drains, or a line's five attempts.
constexpr std::chrono::nanoseconds cFAULT_COST = 20s;

// The update worker, run on the caller's thread; its waits pass on the line.
class TFaultWorker final : public TSDCommThread {
 public:
  TFaultWorker(THandleWindow hWindow, std::shared_ptr<sim::TSimLine> line)
      : TSDCommThread(hWindow, 0, cPORT), FLine(std::move(line)) {}
  using TSDCommThread::Execute;

 protected:
  // The worker's pauses move the line's clock instead of blocking the thread, so they count
  // towards the time limit.
  void Sleep(std::chrono::milliseconds duration) override { FLine->Wait(duration); }

 private:
  std::shared_ptr<sim::TSimLine> FLine;
};

// A port on the line that presses Cancel once the logger has received a
// given frame.
class TCancellingPort final : public TComPort {
 public:
  TCancellingPort(std::unique_ptr<TComPort> port, std::shared_ptr<sim::TLoggerModel> model,
                  std::optional<std::uint32_t> cancelAt)
      : FPort(std::move(port)), FModel(std::move(model)), FCancelAt(cancelAt) {}

  bool ClearError() override { return FPort->ClearError(); }
  bool Purge() override { return FPort->Purge(); }
  bool Write(std::span<const std::uint8_t> data, std::size_t& nWritten) override {
    const bool bOk = FPort->Write(data, nWritten);
    // Checked after the write has gone through, so the frame just delivered counts. The comparison
    // is "at least": if the flag is cleared while the count stands at or past the number, the next
    // write sets it again.
    if (FCancelAt && FModel->FramesReceived() >= *FCancelAt) CancelRequested = true;
    return bOk;
  }
  bool Read(std::span<std::uint8_t> data, std::size_t& nRead) override { return FPort->Read(data, nRead); }
  bool ReadFor(std::span<std::uint8_t> data, std::chrono::milliseconds duration, std::size_t& nRead) override {
    return FPort->ReadFor(data, duration, nRead);
  }
  TReadTiming LastReadTiming() const override { return FPort->LastReadTiming(); }

 private:
  std::unique_ptr<TComPort> FPort;
  std::shared_ptr<sim::TLoggerModel> FModel;
  std::optional<std::uint32_t> FCancelAt;
};

// A data record of 64 bytes as the controller stores it; none for any
// other line.
std::optional<std::pair<std::uint16_t, std::array<std::uint8_t, cHEX_MAX_DATA>>> DataRecordOf(
    const std::string& line) {
  // Layout by position: colon at 0, byte count at 1, address at 3, record type at 7, data from 9.
  // Start records and the end line fail this test, and so do shorter data records. The checksum is
  // not looked at here.
  if (line.size() != cHEX_MAX_LINE_LENGTH || line[0] != ':' || line.compare(1, 2, "40") != 0 ||
      line.compare(7, 2, "00") != 0) {
    return std::nullopt;
  }
  // Reports no error: a field that does not begin with a hex digit gives 0.
  const auto hex = [&line](std::size_t at, std::size_t n) {
    unsigned value = 0;
    std::from_chars(line.data() + at, line.data() + at + n, value, 16);
    return value;
  };
  std::array<std::uint8_t, cHEX_MAX_DATA> data{};
  // Two digits a byte: byte 0 is read at position 9, byte 2 at 13.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(hex(9 + 2 * i, 2));
  return std::pair{static_cast<std::uint16_t>(hex(3, 4)), data};
}

// Asks the catalogue for one line of an image; the last index and the header that the query also
// takes are dropped.
std::string LineOf(std::int32_t source, std::int32_t index) {
  std::string text;
  std::int32_t last = 0;
  TBl3FileHeader header;
  FirmwareQuery(source, 2, index, text, last, header);
  return text;
}

// What the session should come to, from the catalogue as the case set it up.
struct TExpected {
  std::optional<std::int32_t> source;  // the image made for this controller
  bool bImageFails = false;            // it does not pass its check
  sim::TFlash flash;                   // what the controller holds after an update
};

// Reads the catalogue, so a case's firmware file must have gone through LoadFile first. No source
// in the result means that no image fits, and a session that completes is then a violation.
TExpected Expect(const TFaultCase& c) {
  TExpected e;
  if (!sim::SdAccessOf(c.device.loggerClass)) return e;
  // A case with a file has that file as its one candidate; otherwise the built-in images are tried
  // from 1 up, and the first that fits is taken.
  const std::int32_t first = c.fileHeader ? cFW_FILE : 1;
  const std::int32_t last = c.fileHeader ? cFW_FILE : BuiltInImageCount();
  for (std::int32_t i = first; i <= last && !e.source; ++i) {
    const TBl3FileHeader h = GetFirmwareHeader(i);
    // Only the class test can be switched off by the case; platform, print and boot loader must
    // match in any event.
    if ((!c.bCheckClass || h.kvo_class == cCLASS_SD_CONTROLLER) &&
        h.kvo_platform == CheckedPlatform(c.device.platform) && h.kvo_print == CheckedPrint(c.device.print) &&
        h.kvo_bl == cBL_GENERATION_2) {
      e.source = i;
    }
  }
  if (!e.source) return e;
  e.bImageFails = !CheckFirmwareImage(*e.source).Ok();
  // Keyed by address, so the order of the lines does not matter, and a second record for an
  // address would replace the first. Lines that are no full data record add nothing.
  for (std::int32_t i = 0; i < GetFirmwareLastLine(*e.source); ++i) {
    if (const auto record = DataRecordOf(LineOf(*e.source, i))) e.flash[record->first] = record->second;
  }
  return e;
}

// One such frame among those received is enough, so an update that was begun shows even when no
// data line reached the flash.
bool BeginRequested(const std::vector<sim::TFrame>& frames) {
  return std::ranges::any_of(frames, [](const sim::TFrame& f) {
    return f[2] == cSUB_BUFFER_WORD + 1 && f[3] == cREQUEST_BEGIN;
  });
}

// The worker stops at the restart's last frame (control 2) only while it
// has not heard that frame's reply: every frame after the restart is that
// control again.
bool StoppedAtTheRestart(const sim::TLoggerModel& model) {
  const auto frames = model.ReceivedFrames();
  std::uint32_t n = 0;
  for (const auto& f : frames) {
    // Frames of zeros only are not counted, so n numbers the remaining frames from 1.
    if (std::ranges::all_of(f, [](std::uint8_t b) { return b == 0; })) continue;
    // The restart frame itself is tested too. With the last restart at frame 50, frames 50, 51 and
    // so on must all be control 2; a single other one gives false. RunCase asks this only once it
    // has seen a restart in the last run.
    if (++n >= model.LastRestartFrame() && f[2] != cSUB_CONTROL_2) return false;
  }
  return true;
}

std::chrono::nanoseconds TimeBound(const TFaultCase& c) {
  // An adapter holds each reply for up to about two of its intervals.
  const std::chrono::nanoseconds adapterHold = c.adapter ? 2 * c.adapter->interval : std::chrono::nanoseconds{0};
  // Every possible run is allowed its pauses and half as many frames again as a clean run. A file
  // of one data line has 12 + 8 + 36 = 56 clean frames, so 84 frame times a run.
  std::chrono::nanoseconds bound = (1 + cMAX_REPEATS) * (cREPEAT_PAUSE + cRUN_PAUSES +
                                                         3 * CleanFrames(c) * (cFRAME_TIME + adapterHold) / 2);
  for (const auto& fault : c.schedule) {
    const bool bDelay = fault.kind == sim::TFaultKind::ReplyLate || fault.kind == sim::TFaultKind::ReplySplit ||
                        fault.kind == sim::TFaultKind::Freeze;
    // Only for the three kinds above is the value a delay in milliseconds: a late reply of 400
    // adds 20.4 s, a fault of another kind a flat 20 s.
    bound += cFAULT_COST + std::chrono::milliseconds{bDelay ? fault.value : 0};
  }
  return bound;
}

// A negative value shows as its 32-bit pattern: -1 gives FFFFFFFF.
std::string HexText(std::int32_t value) {
  std::ostringstream text;
  text << std::hex << std::uppercase << value;
  return text.str();
}

// Loads the case's firmware file as the programs do; the reason when that
// refuses it (then the catalogue holds the file's lines all the same, so
// that what the file is for can be judged).
std::optional<std::string> LoadFile(const TFaultCase& c) {
  // The process id keeps campaigns that run side by side in several processes from writing over
  // each other's file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("fault-campaign-" + std::to_string(::getpid()) + ".txt");
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before it is loaded.
  std::ofstream{path, std::ios::binary | std::ios::trunc} << FirmwareFileText(c);
  std::string sRefusal;
  const bool bLoaded = PrepareFirmware(path, &sRefusal);
  std::filesystem::remove(path);
  if (bLoaded) return std::nullopt;
  FileLines = c.fileLines;
  // Needs a case with a file header; RunCase calls this for no other.
  FileHeader = *c.fileHeader;
  SelectedFirmware = cFW_FILE;
  return sRefusal;
}

}  // namespace

// Violations are collected in the result rather than thrown, so one case can report several. With
// bTrace the result also holds the notifications, other than progress, in words.
TCaseResult RunCase(const TFaultCase& c, bool bTrace) {
  // These settings outlive a case, so each is set anew here, or the case before would decide how
  // this one runs.
  CancelRequested = false;
  CheckClass = c.bCheckClass;
  ReadInfoOnly = c.bReadInfoOnly;
  SelectedFirmware = cFW_NONE;
  if (c.fileHeader) {
    if (const auto refusal = LoadFile(c)) {
      TCaseResult refused;
      refused.iResult = cREFUSED_AT_LOAD;
      const TExpected expected = Expect(c);
      if (refusal->empty()) refused.violations.push_back("the firmware file was refused at load without a reason");
      // A refusal is right when the file does not fit this controller or fails its check; for any
      // other file it is a violation. No worker is run in either case.
      if (expected.source && !expected.bImageFails) {
        refused.violations.push_back("refused at load a firmware file this controller takes: " + *refusal);
      }
      if (bTrace) refused.trace.push_back("the firmware file was refused at load: " + *refusal);
      return refused;
    }
  }
  const TExpected expected = Expect(c);

  // One model and one line serve all runs of the session, so flash contents, frame numbers and the
  // clock carry over from a run to its repeat.
  auto model = std::make_shared<sim::TLoggerModel>(c.device, sim::TFaults{}, c.schedule);
  auto line = std::make_shared<sim::TSimLine>(model, cLINK_BAUD);
  const std::chrono::nanoseconds bound = TimeBound(c);
  line->SetTimeLimit(bound);
  if (c.adapter) line->SetAdapter(*c.adapter);
  // Each opening of the port gets a new wrapper round the same line and model, which the
  // registration keeps alive through its own shared pointers.
  RegisterComPort(cPORT, [line, model, cancelAt = c.cancelAtFrame](std::string_view, std::int32_t) {
    return std::make_unique<TCancellingPort>(sim::OpenSimPort(line), model, cancelAt);
  });
  std::vector<std::uint32_t> framesAtPost;
  // Notes the frame count at each post, so that entry i belongs to message i of the run. The
  // callback refers to locals of this function, hence the window is unregistered before it
  // returns.
  const THandleWindow hWindow = RegisterWindow(
      [&framesAtPost, &model] { framesAtPost.push_back(model->FramesReceived()); });

  TCaseResult result;
  std::uint32_t nRestartsBefore = 0;
  // Ends by its breaks only: after cMAX_REPEATS repeats, on a result that asks for no repeat, or
  // when a run posted nothing.
  for (int iRepeat = 0;; ++iRepeat) {
    ++result.nRuns;
    nRestartsBefore = model->Restarts();
    framesAtPost.clear();
    // Returns when the run is over, so all its messages can be collected below without waiting.
    TFaultWorker(hWindow, line).Execute();
    std::vector<TWindowMessage> messages;
    while (const auto m = PeekWindowMessage(hWindow)) messages.push_back(*m);
    const auto nFinal = std::ranges::count_if(messages, [](const TWindowMessage& m) {
      return m.wParam == cMSG_DONE || m.wParam == cMSG_RESULT || m.wParam == cMSG_REPEAT;
    });
    const std::string sRun = "run " + std::to_string(result.nRuns);
    if (nFinal != 1) {
      result.violations.push_back(sRun + " posted " + std::to_string(nFinal) + " final notifications");
    }
    if (messages.empty()) break;
    const TWindowMessage& last = messages.back();
    // With exactly one final notification, it must also be the last message; if it is not,
    // something was posted behind it.
    if (nFinal == 1 && last.wParam != cMSG_DONE && last.wParam != cMSG_RESULT && last.wParam != cMSG_REPEAT) {
      result.violations.push_back(sRun + " posted after its final notification");
    }
    if (bTrace) {
      for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& m = messages[i];
        if (m.wParam == cMSG_PROGRESS) continue;
        const std::string sText = ReactionTo(m.wParam, m.lParam, cPORT).sText;
        result.trace.push_back(sRun + ", frame " + std::to_string(i < framesAtPost.size() ? framesAtPost[i] : 0) +
                               ": kind " + std::to_string(m.wParam) + " payload " + std::to_string(m.lParam) +
                               " (0x" + HexText(m.lParam) + ")" + (sText.empty() ? "" : ": " + sText));
      }
    }
    // Done becomes 0 and a request to repeat becomes "no answer"; otherwise the last message's
    // payload is the result code.
    result.iResult = last.wParam == cMSG_DONE ? 0 : last.wParam == cMSG_REPEAT ? cEX_NO_ANSWER : last.lParam;
    // The front ends' repeats: the cancel flag is kept over the pause after
    // "no answer", and cleared for the run after a programming failure.
    if (iRepeat == cMAX_REPEATS) break;
    if (result.iResult == cEX_NO_ANSWER) {
      line->Wait(cREPEAT_PAUSE);
    } else if (result.iResult == cEX_PROGRAMMING) {
      CancelRequested = false;
    } else {
      break;
    }
  }
  UnregisterWindow(hWindow);
  UnregisterComPort(cPORT);

  const auto fail = [&result](const std::string& sWhat) {
    result.violations.push_back("result " + std::to_string(result.iResult) + ": " + sWhat);
  };
  // The flash must equal the image record for record, with nothing missing or left over. An empty
  // image does not count, or an untouched controller would seem to hold it.
  const bool bImage = expected.source && model->Flash() == expected.flash && !expected.flash.empty();
  // Compared with the count from before the last run, so a restart in an earlier run does not
  // vouch for this one.
  const bool bRestarted = model->Restarts() > nRestartsBefore;
  if (result.iResult == 0) {
    if (!expected.source) fail("completed, though no image fits this logger");
    if (expected.source && SelectedFirmware.load() != *expected.source) {
      fail("image " + std::to_string(SelectedFirmware.load()) + " selected, not " + std::to_string(*expected.source));
    }
    if (!bImage) fail("completed, but the controller does not hold exactly the image");
    if (!bRestarted) fail("completed, but the controller was not told to restart");
  } else {
    const std::string sText = result.iResult == cEX_NO_ANSWER ? RepeatsRanOutText(cEX_NO_ANSWER, cMAX_REPEATS)
                                                              : ResultText(result.iResult, cPORT);
    // A code that gets the same text as cEX_FOREIGN has no meaning of its own. "No answer" is left
    // out, as its text comes from another function.
    if (result.iResult == cEX_FOREIGN ||
        (result.iResult != cEX_NO_ANSWER && sText == ResultText(cEX_FOREIGN, cPORT))) {
      fail("not a defined result code");
    }
    // A failure after a finished update is accepted only when the worker gave up on the restart's
    // last frame, whose reply it never heard.
    if (bImage && bRestarted && !StoppedAtTheRestart(*model)) {
      fail("failure reported, though the controller holds the image and was restarted");
    }
  }
  // A failing image must be stopped before the begin request, not merely before its first data
  // line.
  if (expected.bImageFails && (!model->Flash().empty() || BeginRequested(model->ReceivedFrames()))) {
    fail("the image fails its check, yet it was sent to the controller");
  }
  if (line->TimeLimitReached()) {
    fail("did not end within " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()) +
         " s of simulated time");
  }
  result.lineTime = line->Now();
  result.windows = line->ReplyWindows();
  // A wrong reply that passes for a right one can mislead the worker, so violations of such a
  // session are counted apart. A replayed reply matters here only with plain replies.
  result.bForged = result.windows.misalignedTaken > 0 || (c.device.plainReplies && result.windows.replayedTaken > 0);
  const std::uint32_t nReached = model->FramesReceived();
  for (const auto& fault : c.schedule) {
    // Faults scheduled past the end of the session never took effect: if 60 frames were received,
    // a fault at frame 60 counts and one at 61 does not.
    if (fault.frame <= nReached) ++result.faults[static_cast<std::size_t>(fault.kind)];
  }
  return result;
}

void TCampaign::Add(const TCaseResult& result) {
  ++FnCases;
  FnRuns += static_cast<std::uint64_t>(result.nRuns);
  // Counts cases, not violations: a case with three of them adds one, to one of the two counters.
  if (!result.violations.empty()) ++(result.bForged ? FnForgedViolations : FnViolations);
  ++FResults[result.iResult];
  for (std::size_t i = 0; i < FFaults.size(); ++i) FFaults[i] += result.faults[i];
  const auto& w = result.windows;
  FWindows.own += w.own;
  FWindows.ownTaken += w.ownTaken;
  FWindows.earlier += w.earlier;
  FWindows.earlierTaken += w.earlierTaken;
  FWindows.misaligned += w.misaligned;
  FWindows.misalignedTaken += w.misalignedTaken;
  FWindows.replayed += w.replayed;
  FWindows.replayedTaken += w.replayedTaken;
}

void TCampaign::Print(std::ostream& out, double seconds) const {
  // The rate is given as 0 when no time has passed, which avoids a division by zero.
  out << FnCases << " schedules, " << FnRuns << " runs in " << std::fixed << std::setprecision(1) << seconds << " s ("
      << (seconds > 0 ? static_cast<double>(FnCases) / seconds : 0.0) << " schedules/s)\n";
  out << "results:";
  for (const auto& [code, n] : FResults) out << ' ' << code << ':' << n;
  std::uint64_t nFaults = 0;
  for (const auto n : FFaults) nFaults += n;
  out << "\nfaults reached: " << nFaults << "\n";
  for (std::size_t i = 0; i < FFaults.size(); ++i) {
    // The name is set left and the count right; the width has to be given for each, as it holds
    // for the next item only.
    out << "  " << std::left << std::setw(18) << sim::FaultKindName(static_cast<sim::TFaultKind>(i)) << std::right
        << std::setw(12) << FFaults[i] << "\n";
  }
  out << "whole replies read (taken): own " << FWindows.own << " (" << FWindows.ownTaken << "), earlier frame's "
      << FWindows.earlier << " (" << FWindows.earlierTaken << "; in place of a lost one " << FWindows.replayed << " ("
      << FWindows.replayedTaken << ")), misaligned " << FWindows.misaligned << " (" << FWindows.misalignedTaken
      << ")\n";
  out << "violations: " << FnViolations << " (and " << FnForgedViolations
      << " in sessions that took a forged reply: a misaligned window that passed the CRC, or a plain reply\n"
         "sent again in place of a lost one)\n";
}

}  // namespace vortel::faults
