// A simulated logger with its SD controller, written from the frame protocol
// alone: it takes 8-byte command frames and gives the reply each deserves,
// with faults that tests switch on one by one (TFaults) or schedule, any
// number at once (TFaultSchedule). It knows nothing of time or ports; the
// in-process port and the pseudo-terminal server deliver its replies, delay
// the one marked late, split one with a pause and stop the logger for a
// freeze.
//
// Replies: byte 0 carries the command number (without 0x80, masked to its
// low five bits) as flags, bit 0x20 added for an error; byte 1 is the status
// of a record exchange (0 otherwise); byte 2 echoes an SD frame's
// sub-command; bytes 3..6 carry a buffer word, inverted; byte 7 is the CRC.
// With plain replies (TDeviceIdentity::plainReplies) a reply holds nothing
// the protocol leaves open: byte 0 is 0 (0x20 for an error) whatever the
// command, nothing is echoed, and a buffer word that brings data is
// acknowledged with zeros, so that every acknowledgement is the same 8
// bytes; only a buffer word without data (a read) carries the controller's
// word.
//
// Two ways to say no:
//  - the error flag 0x20 for a frame the logger cannot carry out: a command
//    or SD access parameter this logger does not have, an unknown
//    sub-command, a logger identity command with parameters, and any buffer
//    word, send or fetch while the controller's boot loader is not
//    listening (before control 1, 3, 2 or after a restart);
//  - a non-zero status byte for a record exchange the boot loader refuses
//    (the cSTATUS_* codes below): out of order, wrong length, unknown.
// The controls themselves never fail; one out of order simply leaves the
// boot loader unreached, which the next frame shows.
//
// Every frame may come twice (a host retries after a lost reply), so each is
// safe to repeat: a repeated control, word, send or fetch leaves the same
// state and gives the same reply, and a fetch does not use up the answer.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/uCommThread.h"
#include "sim/uFaultSchedule.h"

namespace vortel::sim {

using TBytes = std::vector<std::uint8_t>;
using TFrame = std::array<std::uint8_t, cFRAME_SIZE>;

inline constexpr std::uint8_t cCMD_LOGGER_IDENTITY = 1;
// Byte 0 of a reply without the error flag: the command's low bits.
inline constexpr std::uint8_t cREPLY_COMMAND_MASK = 0x1F;

// How a logger class reaches its SD controller: the command and the
// parameter (p1) of every SD frame.
struct TSdAccess {
  std::uint8_t command;
  std::uint8_t parameter;
  bool operator==(const TSdAccess&) const = default;
};
// None for a class without an SD controller.
std::optional<TSdAccess> SdAccessOf(std::uint16_t loggerClass);

// Sub-commands of an SD frame (p2).
inline constexpr std::uint8_t cSD_ACCESS_CHECK = 0;
inline constexpr std::uint8_t cSD_CONTROL_1 = 1;  // reset held
inline constexpr std::uint8_t cSD_CONTROL_2 = 2;  // reset released
inline constexpr std::uint8_t cSD_CONTROL_3 = 3;  // boot loader selected
inline constexpr std::uint8_t cSD_FETCH_RECORD = 10;
inline constexpr std::uint8_t cSD_SEND_RECORD = 11;
inline constexpr std::uint8_t cSD_BUFFER_WORD = 0x80;  // + word index

// The record buffers, one each way: 17 words of 4 bytes.
inline constexpr std::size_t cWORD_SIZE = 4;
inline constexpr std::size_t cBUFFER_WORDS = 17;
inline constexpr std::size_t cBUFFER_SIZE = cWORD_SIZE * cBUFFER_WORDS;

// A record image: count, address high, address low, type, data.
inline constexpr std::size_t cIMAGE_HEADER = 4;
inline constexpr std::size_t cFLASH_RECORD = 64;  // data bytes of a programmed record
inline constexpr std::uint8_t cRECORD_DATA = 0;
inline constexpr std::uint8_t cRECORD_REQUEST = 5;
inline constexpr std::uint8_t cREQUEST_IDENTITY = 0x20;
inline constexpr std::uint8_t cREQUEST_BEGIN = 0x31;
inline constexpr std::uint8_t cREQUEST_FINISH = 0x32;
// The identity answer: count 6, address 0, type 5, six data bytes.
inline constexpr std::size_t cIDENTITY_COUNT = 6;

// Status bytes of send record and fetch record.
inline constexpr std::uint8_t cSTATUS_DONE = 0;
inline constexpr std::uint8_t cSTATUS_BUSY = 0x01;        // fetch: the answer is not ready yet
inline constexpr std::uint8_t cSTATUS_BAD_LENGTH = 0x02;  // length does not fit record or answer
inline constexpr std::uint8_t cSTATUS_REFUSED = 0x03;     // record refused (fault)
// Data before begin or after finish, finish before begin.
inline constexpr std::uint8_t cSTATUS_OUT_OF_ORDER = 0x04;
inline constexpr std::uint8_t cSTATUS_NOTHING_TO_FETCH = 0x05;
inline constexpr std::uint8_t cSTATUS_UNKNOWN = 0x06;  // unknown request code or kind of record

// A fault that applies this many times applies every time.
inline constexpr std::uint32_t cEVERY_TIME = std::numeric_limits<std::uint32_t>::max();

// A late reply goes out this long after its frame unless the fault says
// otherwise: after the host's read time-out (208 ms), within its pause
// before the next attempt.
inline constexpr std::chrono::milliseconds cLATE_DELAY{250};
// How long a frozen logger neither reads nor answers unless the fault says
// otherwise.
inline constexpr std::chrono::milliseconds cFREEZE_DURATION{4000};

// What the devices report about themselves.
struct TDeviceIdentity {
  std::uint16_t loggerClass = 26113;
  std::uint16_t loggerVersion = 0x0105;  // major in the high byte
  std::uint16_t platform = 3;            // SD controller's platform code
  std::uint16_t print = 3;               // SD controller's print code
  std::uint16_t sdVersion = 0x0103;      // SD controller's firmware version, major high
  // Replies with nothing beyond what the protocol defines (see above): what
  // a logger may well do, so that the updater is tested against it too.
  bool plainReplies = false;
  bool operator==(const TDeviceIdentity&) const = default;
};

// Faults, all off by default. Frame numbers count the frames the logger
// received, from 1, whether valid or not; all-zero synchronisation frames are
// not counted. Reply faults change only what goes back on the line: the
// frame itself is carried out as usual.
struct TFaults {
  // Frames after this one are neither carried out nor answered.
  std::optional<std::uint32_t> silentAfterFrame = std::nullopt;
  std::uint32_t dropEvery = 0;                               // the reply to every Nth frame is lost (0: off)
  std::optional<std::uint32_t> corruptCrcAt = std::nullopt;  // that frame's reply: wrong CRC
  std::optional<std::uint32_t> shortReplyAt = std::nullopt;  // that reply cut to cSHORT_REPLY bytes
  std::optional<std::uint32_t> errorFlagAt = std::nullopt;   // that reply with 0x20 (CRC right)
  // That frame's reply comes lateDelay after the frame, when the host has
  // stopped waiting for it; the logger takes no frame in the meantime.
  std::optional<std::uint32_t> lateReplyAt = std::nullopt;
  std::chrono::milliseconds lateDelay = cLATE_DELAY;
  // After answering that frame the logger neither reads nor answers for
  // freezeFor, then handles every frame that came meanwhile, as a stopped
  // and continued process does.
  std::optional<std::uint32_t> freezeAt = std::nullopt;
  std::chrono::milliseconds freezeFor = cFREEZE_DURATION;
  std::uint8_t accessFlags = 0;          // ORed into byte 0 of every access-check reply
  std::uint8_t identityStatus = 0;       // status of every identity request (0: accepted)
  std::uint8_t identityFetchStatus = 0;  // status of every fetch of the identity answer
  bool malformedIdentity = false;        // identity answer with type 0 where 5 belongs
  std::uint8_t beginStatus = 0;          // status of every begin request
  std::uint8_t finishStatus = 0;         // status of the first finishRefusals finish requests
  std::uint32_t finishRefusals = cEVERY_TIME;
  // The data record at this address is refused with refuseSendStatus, refuseSendTimes times.
  std::optional<std::uint16_t> refuseSendAt = std::nullopt;
  std::uint8_t refuseSendStatus = cSTATUS_REFUSED;
  std::uint32_t refuseSendTimes = cEVERY_TIME;
  std::uint32_t fetchNotDone = 0;  // the first K fetches of a read-back answer cSTATUS_BUSY
  // The first programming of this address stores a wrong byte, which the read-back shows.
  std::optional<std::uint16_t> readBackDiffersAt = std::nullopt;
  bool operator==(const TFaults&) const = default;
};

inline constexpr std::size_t cSHORT_REPLY = 5;

// A byte on its way to the host and where it comes from: byte `index` of
// the logger's reply to frame `frame`, or a stray byte.
struct TWireByte {
  std::uint8_t value = 0;
  std::uint32_t frame = 0;
  std::int8_t index = 0;
};
inline constexpr std::int8_t cSTRAY_BYTE = -1;

// Bytes that go out one after the other once `pause` has passed.
struct TReplyPart {
  std::chrono::milliseconds pause{0};
  std::vector<TWireByte> bytes;
};

// A reply to hand back, and when: a late one goes out delay after its frame
// (the logger busy until then); after a freeze the logger takes no frame
// for that long once the reply is out. Around the reply itself may go stray
// bytes, an earlier reply again, or the reply a second time, and the reply
// may be split by a pause.
struct TReply {
  TBytes bytes;  // the reply itself; empty: none
  bool bLate = false;
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds freeze{0};
  std::uint32_t frame = 0;  // the logger's number of the frame answered; 0: a synchronisation frame
  TBytes strayBefore{};
  TBytes previous{};  // the reply to frame previousFrame, again, just before this one
  std::uint32_t previousFrame = 0;
  bool bTwice = false;  // the reply goes out twice in a row
  TBytes strayAfter{};
  std::size_t splitAt = 0;  // 1..7: that many bytes, then splitGap, then the rest
  std::chrono::milliseconds splitGap{0};
  bool bGone = false;  // the logger is gone: nothing goes out, the port fails

  // What goes on the line, in order; none when nothing goes out.
  std::vector<TReplyPart> Parts() const;
};

// Where the controller stands. Control 1 holds it in reset, control 3
// selects the boot loader, control 2 releases the reset: into the boot
// loader when selected, else into the firmware, which after a finish is a
// restart.
enum class TStage {
  Application,  // runs its firmware: at power-up and after control 2
  Held,         // control 1
  Prepared,     // control 1, 3
  BootLoader,   // control 1, 3, 2: requests are taken
  Programming,  // begin accepted: data records are taken
  Finished,     // finish accepted
  Restarting,   // control 1 after the finish; control 2 restarts
};

// Programmed flash: every 64-byte record by its address.
using TFlash = std::map<std::uint16_t, std::array<std::uint8_t, cFLASH_RECORD>>;

class TLoggerModel {
 public:
  explicit TLoggerModel(TDeviceIdentity identity = {}, TFaults faults = {}, TFaultSchedule schedule = {});

  // Takes one frame as it came off the line and returns the reply.
  TReply HandleFrame(std::span<const std::uint8_t, cFRAME_SIZE> frame);

  TFlash Flash() const;
  // The flash as an Intel HEX file: one data record per programmed address
  // in ascending order, then the end-of-file record; lines end with CR LF.
  std::string FlashAsIntelHex() const;

  std::uint32_t FramesReceived() const;  // sync frames excluded
  std::uint32_t SyncFramesReceived() const;
  std::vector<TFrame> ReceivedFrames() const;  // every frame in order, sync frames included
  TStage Stage() const;
  std::uint32_t Restarts() const;  // restarts after an accepted finish
  bool Restarted() const { return Restarts() > 0; }
  std::uint32_t LastRestartFrame() const;  // the frame of the last restart; 0: none
  bool Gone() const;                       // a scheduled "gone" has come

 private:
  // What a fetch will copy into the controller-to-host buffer.
  struct TAnswer {
    TBytes image;
    bool bReadBack = false;  // of a data record, not the identity
  };

  std::optional<TBytes> Answer(const TFrame& frame);
  TBytes SdAnswer(const TFrame& frame);
  // A reply to that command with those flags, in the logger's style.
  TBytes Reply(std::uint8_t command, std::uint8_t flags = 0) const;
  void Control(std::uint8_t control);
  std::uint8_t SendRecord(std::uint8_t length);
  std::uint8_t Request(std::uint8_t code);
  std::uint8_t Program(std::uint16_t address, std::span<const std::uint8_t> data);
  std::uint8_t FetchRecord(std::uint8_t length);
  bool Listening() const;
  // Arms the refusals and spoiled read-backs scheduled at frame n and
  // applies the schedule's reply faults of that frame to reply.
  std::span<const TScheduledFault> ScheduledAt(std::uint32_t n) const;
  void Arm(std::uint32_t n);
  void ApplySchedule(std::uint32_t n, TReply& reply) const;
  // The value (a status, a data byte) of the first armed fault of that
  // kind, used up; none when none is armed.
  std::optional<std::uint8_t> TakeArmed(TFaultKind kind);

  mutable std::mutex FMutex;
  const TDeviceIdentity FIdentity;
  const TFaults FFaults;
  const std::optional<TSdAccess> FSdAccess;
  std::uint32_t FnFrames = 0;
  std::uint32_t FnSyncFrames = 0;
  std::vector<TFrame> FReceived;
  TStage FStage = TStage::Application;
  std::uint32_t FnRestarts = 0;
  std::array<std::uint8_t, cBUFFER_SIZE> FToController{};
  std::array<std::uint8_t, cBUFFER_SIZE> FToHost{};
  std::optional<TAnswer> FAnswer;
  TFlash FFlash;
  std::uint32_t FnFinishRefused = 0;
  std::uint32_t FnSendRefused = 0;
  std::uint32_t FnFetchesNotDone = 0;
  bool FbReadBackSpoiled = false;
  const TFaultSchedule FSchedule;  // by frame
  // Armed refusals by kind (statuses) and spoiled read-backs (data bytes),
  // each used once, in the order armed.
  std::map<TFaultKind, std::vector<std::uint32_t>> FArmed;
  TBytes FPreviousReply;  // the last reply made, before any fault
  std::uint32_t FPreviousFrame = 0;
  std::uint32_t FnRestartFrame = 0;
  bool FbGone = false;
};

}  // namespace vortel::sim
