/*
 * Answers command frames as a logger with an SD controller would, and spoils the replies on
 * request. A frame is recorded, numbered and checked, then carried out, and only afterwards do the
 * reply faults work on a copy of the answer, so they never undo what the frame did. A record
 * exchange takes several frames: buffer words fill FToController, a send interprets it and leaves
 * its result in FAnswer, a fetch copies that to FToHost, and further buffer words read it out. The
 * public methods take FMutex, which is not recursive; the private ones run with it held and must
 * not call a public one.
 */
#include "sim/uLoggerSim.h"

#include <algorithm>
#include <utility>

#include "firmware/uFWVersions.h"
#include "firmware/uFlash.h"

namespace vortel::sim {
namespace {

constexpr std::size_t cCRC_INDEX = cFRAME_SIZE - 1;
// The CRC covers bytes 0 to 6 and sits in byte 7.
constexpr std::uint16_t cCRC_COUNT = cCRC_INDEX;
// Frame bytes: command, SD access parameter, sub-command, data p3..p6.
constexpr std::size_t cPARAM_1 = 1;
constexpr std::size_t cSUB_COMMAND = 2;
constexpr std::size_t cDATA = 3;
constexpr std::size_t cLENGTH = 6;  // p6 of send and fetch record
// Reply bytes.
constexpr std::size_t cREPLY_STATUS = 1;
constexpr std::size_t cREPLY_ECHO = 2;
constexpr std::size_t cREPLY_WORD = 3;
// Shares byte 2 with cREPLY_ECHO: the identity reply and the SD replies lay out their bytes
// differently, and no reply uses both.
constexpr std::size_t cREPLY_CLASS = 2;
constexpr std::size_t cREPLY_VERSION = 4;
// The programming glitch of the read-back fault spoils the first data byte.
constexpr std::uint8_t cSPOILED_BITS = 0xFF;

struct TSdClass {
  std::uint16_t loggerClass;
  TSdAccess access;
};

constexpr TSdClass cSD_CLASSES[] = {
    {26113, {5, 20}},
    {26117, {2, 200}},
    {26118, {5, 20}},
    {26119, {5, 20}},
};

std::uint8_t High(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }
std::uint8_t Low(std::uint16_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

// Call it after the last change to the other bytes, and only on a reply of full length, since it
// writes to the last byte without a check.
void SetCrc(TBytes& reply) { reply[cCRC_INDEX] = Crc8(reply.data(), cCRC_COUNT); }

bool IsSync(const TFrame& frame) {
  return std::ranges::all_of(frame, [](std::uint8_t b) { return b == 0; });
}

bool Matches(const std::optional<std::uint32_t>& at, std::uint32_t n) { return at && *at == n; }

}  // namespace

std::optional<TSdAccess> SdAccessOf(std::uint16_t loggerClass) {
  const auto* it = std::ranges::find(cSD_CLASSES, loggerClass, &TSdClass::loggerClass);
  if (it == std::ranges::end(cSD_CLASSES)) {
    return std::nullopt;
  }
  return it->access;
}

// Splits only when splitAt falls inside the reply. With 8 bytes and splitAt 3, the first part
// holds the leading strays, the previous reply and bytes 0 to 2; the second holds bytes 3 to 7,
// the repeated reply and the trailing strays. With splitAt 0 or 8, everything lands in one part.
std::vector<TReplyPart> TReply::Parts() const {
  const std::size_t nSplit = splitAt > 0 && splitAt < bytes.size() ? splitAt : bytes.size();
  std::vector<TWireByte> first;
  std::vector<TWireByte> second;
  const auto stray = [](std::vector<TWireByte>& to, const TBytes& from) {
    for (const std::uint8_t b : from) to.push_back({b, 0, cSTRAY_BYTE});
  };
  const auto reply = [](std::vector<TWireByte>& to, const TBytes& from, std::uint32_t n, std::size_t begin,
                        std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) to.push_back({from[i], n, static_cast<std::int8_t>(i)});
  };
  stray(first, strayBefore);
  reply(first, previous, previousFrame, 0, previous.size());
  reply(first, bytes, frame, 0, nSplit);
  auto& rest = nSplit < bytes.size() ? second : first;
  reply(rest, bytes, frame, nSplit, bytes.size());
  if (bTwice) reply(rest, bytes, frame, 0, bytes.size());
  stray(rest, strayAfter);
  std::vector<TReplyPart> parts;
  // The delay belongs to the first part alone. Without any byte to send there is no part, and the
  // delay is not passed on here.
  if (!first.empty() || !second.empty()) parts.push_back({delay, std::move(first)});
  if (!second.empty()) parts.push_back({splitGap, std::move(second)});
  return parts;
}

TLoggerModel::TLoggerModel(TDeviceIdentity identity, TFaults faults, TFaultSchedule schedule)
    : FIdentity(identity),
      FFaults(std::move(faults)),
      FSdAccess(SdAccessOf(identity.loggerClass)),
      FSchedule([&schedule] {
        // ScheduledAt searches by bisection and needs the faults sorted by frame. The sort is
        // stable, so faults of one frame keep the order they were given in, which decides which of
        // two splits or delays wins. It happens in the initialiser because FSchedule is const.
        std::ranges::stable_sort(schedule, {}, &TScheduledFault::frame);
        return std::move(schedule);
      }()) {}

TReply TLoggerModel::HandleFrame(std::span<const std::uint8_t, cFRAME_SIZE> bytes) {
  const std::lock_guard lock{FMutex};
  TFrame frame{};
  std::ranges::copy(bytes, frame.begin());
  // Recorded before the synchronisation test, so that ReceivedFrames also shows the frames that
  // get no number.
  FReceived.push_back(frame);
  if (IsSync(frame)) {
    ++FnSyncFrames;
    return {};
  }
  const std::uint32_t n = ++FnFrames;
  // Arming comes before the frame is carried out, so a refusal scheduled at frame n can already
  // hit frame n, and "gone" takes effect on its own frame.
  Arm(n);
  if (FbGone) {
    TReply gone;
    gone.frame = n;
    gone.bGone = true;
    return gone;
  }
  // The named frame itself is still answered: with 5, frame 6 is the first one ignored. Ignored
  // frames are still recorded and counted.
  if (FFaults.silentAfterFrame && n > *FFaults.silentAfterFrame) {
    return {};
  }
  TReply reply;
  reply.frame = n;
  reply.freeze = Matches(FFaults.freezeAt, n) ? FFaults.freezeFor : std::chrono::milliseconds{0};
  auto answer = Answer(frame);
  if (answer) {
    SetCrc(*answer);
  }
  // The zero test also guards the modulo. With dropEvery 3, the replies to frames 3, 6, 9 and so
  // on are lost, although those frames have been carried out.
  if (answer && !(FFaults.dropEvery != 0 && n % FFaults.dropEvery == 0)) {
    reply.bytes = *answer;
    reply.bLate = Matches(FFaults.lateReplyAt, n);
    reply.delay = reply.bLate ? FFaults.lateDelay : std::chrono::milliseconds{0};
    // The order of these three matters: setting the CRC after spoiling it would make it right
    // again, and a reply already cut to 5 bytes has no CRC byte to write to.
    if (Matches(FFaults.errorFlagAt, n)) {
      reply.bytes[0] |= cREPLY_ERROR_FLAG;
      SetCrc(reply.bytes);
    }
    if (Matches(FFaults.corruptCrcAt, n)) {
      reply.bytes[cCRC_INDEX] = static_cast<std::uint8_t>(~reply.bytes[cCRC_INDEX]);
    }
    if (Matches(FFaults.shortReplyAt, n)) {
      reply.bytes.resize(cSHORT_REPLY);
    }
  }
  // Must run before the previous reply is replaced below, or PreviousAgain would repeat the
  // current reply instead of the one before. What is stored is the untouched answer, even when
  // this reply was lost or spoiled.
  ApplySchedule(n, reply);
  if (answer) {
    FPreviousReply = std::move(*answer);
    FPreviousFrame = n;
  }
  return reply;
}

// Gives an empty span when nothing is scheduled at n. The span points into FSchedule, which never
// changes after construction.
std::span<const TScheduledFault> TLoggerModel::ScheduledAt(std::uint32_t n) const {
  struct TByFrame {
    bool operator()(const TScheduledFault& f, std::uint32_t frame) const { return f.frame < frame; }
    bool operator()(std::uint32_t frame, const TScheduledFault& f) const { return frame < f.frame; }
  };
  const auto [first, last] = std::equal_range(FSchedule.begin(), FSchedule.end(), n, TByFrame{});
  return {first, last};
}

void TLoggerModel::Arm(std::uint32_t n) {
  for (const auto& fault : ScheduledAt(n)) {
    // Relies on the order of the enumerators: whatever stands between RefuseIdentity and
    // RefuseFinish in TFaultKind is armed as a refusal. An armed fault waits for the first request
    // it fits, which may come many frames later.
    if ((fault.kind >= TFaultKind::RefuseIdentity && fault.kind <= TFaultKind::RefuseFinish) ||
        fault.kind == TFaultKind::ReadBackDiffers) {
      FArmed[fault.kind].push_back(fault.value);
    } else if (fault.kind == TFaultKind::Gone) {
      FbGone = true;
    }
  }
}

void TLoggerModel::ApplySchedule(std::uint32_t n, TReply& reply) const {
  const auto faults = ScheduledAt(n);
  const auto has = [&faults](TFaultKind kind) {
    return std::ranges::any_of(faults, [kind](const TScheduledFault& f) { return f.kind == kind; });
  };
  // What changes the reply's bytes comes first, in one order whatever the
  // schedule's: the error flag with its CRC, the spoiled CRC, the cut.
  if (reply.bytes.size() == cFRAME_SIZE && has(TFaultKind::ErrorFlag)) {
    reply.bytes[0] |= cREPLY_ERROR_FLAG;
    SetCrc(reply.bytes);
  }
  // The size is tested because a TFaults fault may already have dropped or cut the reply, leaving
  // no CRC byte to invert.
  if (reply.bytes.size() == cFRAME_SIZE && has(TFaultKind::CrcSpoiled)) {
    reply.bytes[cCRC_INDEX] = static_cast<std::uint8_t>(~reply.bytes[cCRC_INDEX]);
  }
  for (const auto& fault : faults) {
    switch (fault.kind) {
      // The minimum keeps a cut from lengthening the reply with zeros; of several cuts the
      // shortest wins.
      case TFaultKind::ReplyCut: reply.bytes.resize(std::min<std::size_t>(reply.bytes.size(), fault.value)); break;
      case TFaultKind::ReplyLost: reply.bytes.clear(); break;
      default: break;
    }
  }
  // When one frame has several faults of a kind, the last split or delay replaces the earlier
  // ones, stray bytes add up, and the longest freeze counts, including one set through TFaults.
  for (const auto& fault : faults) {
    const std::chrono::milliseconds ms{fault.value};
    switch (fault.kind) {
      case TFaultKind::ReplySplit:
        reply.splitAt = fault.at;
        reply.splitGap = ms;
        break;
      case TFaultKind::ReplyLate:
        reply.bLate = true;
        reply.delay = ms;
        break;
      case TFaultKind::StrayBefore:
        reply.strayBefore.insert(reply.strayBefore.end(), fault.bytes.begin(), fault.bytes.end());
        break;
      case TFaultKind::StrayAfter:
        reply.strayAfter.insert(reply.strayAfter.end(), fault.bytes.begin(), fault.bytes.end());
        break;
      case TFaultKind::ReplyTwice: reply.bTwice = true; break;
      case TFaultKind::PreviousAgain:
        // Frame numbers start at 1, so 0 means that no reply has been made yet and there is
        // nothing to repeat.
        if (FPreviousFrame != 0) {
          reply.previous = FPreviousReply;
          reply.previousFrame = FPreviousFrame;
        }
        break;
      case TFaultKind::Freeze: reply.freeze = std::max(reply.freeze, ms); break;
      default: break;
    }
  }
}

std::optional<std::uint8_t> TLoggerModel::TakeArmed(TFaultKind kind) {
  const auto it = FArmed.find(kind);
  // A used-up queue stays in the map, so a kind that is found may still have nothing armed.
  if (it == FArmed.end() || it->second.empty()) {
    return std::nullopt;
  }
  const auto value = static_cast<std::uint8_t>(it->second.front());
  it->second.erase(it->second.begin());
  return value;
}

// Leaves the CRC byte at 0 for HandleFrame to fill in. Command 5 gives 0x05, or 0x25 with the
// error flag; the mask keeps command bits out of the flag's place. In the plain style only the
// flag remains.
TBytes TLoggerModel::Reply(std::uint8_t command, std::uint8_t flags) const {
  TBytes reply(cFRAME_SIZE, 0);
  const std::uint8_t bCommand = FIdentity.plainReplies ? 0 : command & cREPLY_COMMAND_MASK;
  reply[0] = static_cast<std::uint8_t>(bCommand | flags);
  return reply;
}

// The reply without its CRC, or none for a frame that is no command.
std::optional<TBytes> TLoggerModel::Answer(const TFrame& frame) {
  // A damaged frame, or one without the command flag, changes nothing and gets no reply at all,
  // unlike an intact but unknown command, which gets the error flag.
  if (Crc8(frame.data(), cCRC_COUNT) != frame[cCRC_INDEX] || (frame[0] & cCOMMAND_FLAG) == 0) {
    return std::nullopt;
  }
  const auto command = static_cast<std::uint8_t>(frame[0] & ~cCOMMAND_FLAG);
  if (command == cCMD_LOGGER_IDENTITY) {
    const bool bPlain = std::all_of(frame.begin() + cPARAM_1, frame.begin() + cCRC_INDEX,
                                    [](std::uint8_t b) { return b == 0; });
    if (!bPlain) {
      return Reply(command, cREPLY_ERROR_FLAG);
    }
    TBytes reply = Reply(command);
    // Both words go high byte first: class 26113 is 0x6601 and fills bytes 2 and 3 with 0x66 and
    // 0x01.
    reply[cREPLY_CLASS] = High(FIdentity.loggerClass);
    reply[cREPLY_CLASS + 1] = Low(FIdentity.loggerClass);
    reply[cREPLY_VERSION] = High(FIdentity.loggerVersion);
    reply[cREPLY_VERSION + 1] = Low(FIdentity.loggerVersion);
    return reply;
  }
  // Command and parameter must both fit: class 26113 takes SD frames that start with 0x85 and 20.
  // For a class without an SD controller the test ends at the empty FSdAccess.
  if (FSdAccess && command == FSdAccess->command && frame[cPARAM_1] == FSdAccess->parameter) {
    return SdAnswer(frame);
  }
  return Reply(command, cREPLY_ERROR_FLAG);
}

TBytes TLoggerModel::SdAnswer(const TFrame& frame) {
  const auto command = static_cast<std::uint8_t>(frame[0] & ~cCOMMAND_FLAG);
  const std::uint8_t sub = frame[cSUB_COMMAND];
  TBytes reply = Reply(command);
  if (!FIdentity.plainReplies) {
    reply[cREPLY_ECHO] = sub;
  }
  // The 17 word sub-commands run from 0x80 to 0x90. This range keeps the offset below inside the
  // buffers: 0x83 means bytes 12 to 15, 0x90 the last four, 64 to 67.
  const bool bWord = sub >= cSD_BUFFER_WORD && sub - cSD_BUFFER_WORD < static_cast<int>(cBUFFER_WORDS);
  const bool bRecord = sub == cSD_SEND_RECORD || sub == cSD_FETCH_RECORD;
  if ((bWord || bRecord) && !Listening()) {
    reply[0] |= cREPLY_ERROR_FLAG;
    return reply;
  }
  if (bWord) {
    const std::size_t offset = static_cast<std::size_t>(sub - cSD_BUFFER_WORD) * cWORD_SIZE;
    const bool bData = std::any_of(frame.begin() + cDATA, frame.begin() + cDATA + cWORD_SIZE,
                                   [](std::uint8_t b) { return b != 0; });
    for (std::size_t i = 0; i < cWORD_SIZE; ++i) {
      // Every buffer word works both ways: it stores its four bytes and returns the same word of
      // FToHost. A read therefore also writes zeros into FToController, and a record has to be
      // loaded again before the next send.
      FToController[offset + i] = frame[cDATA + i];
      if (!(FIdentity.plainReplies && bData)) {
        reply[cREPLY_WORD + i] = static_cast<std::uint8_t>(~FToHost[offset + i]);
      }
    }
    return reply;
  }
  switch (sub) {
    case cSD_ACCESS_CHECK: reply[0] |= FFaults.accessFlags; break;
    case cSD_CONTROL_1:
    case cSD_CONTROL_2:
    case cSD_CONTROL_3: Control(sub); break;
    case cSD_SEND_RECORD: reply[cREPLY_STATUS] = SendRecord(frame[cLENGTH]); break;
    case cSD_FETCH_RECORD: reply[cREPLY_STATUS] = FetchRecord(frame[cLENGTH]); break;
    default: reply[0] |= cREPLY_ERROR_FLAG; break;
  }
  return reply;
}

void TLoggerModel::Control(std::uint8_t control) {
  switch (control) {
    case cSD_CONTROL_1:
      // Remembers across the reset that a finish was accepted, also when control 1 is repeated, so
      // that control 2 can count a restart.
      FStage = FStage == TStage::Finished || FStage == TStage::Restarting ? TStage::Restarting : TStage::Held;
      break;
    case cSD_CONTROL_3:
      if (FStage == TStage::Held || FStage == TStage::Restarting) {
        FStage = TStage::Prepared;
      }
      break;
    case cSD_CONTROL_2:
      if (FStage == TStage::Prepared) {
        FStage = TStage::BootLoader;
        // An answer from an earlier session must not be fetched from a freshly entered boot
        // loader.
        FAnswer.reset();
      } else if (FStage == TStage::Held) {
        FStage = TStage::Application;
      } else if (FStage == TStage::Restarting) {
        FStage = TStage::Application;
        // A repeated control 2 finds the stage at Application and does not count again. FnFrames
        // already holds this frame's number, since HandleFrame counts first.
        ++FnRestarts;
        FnRestartFrame = FnFrames;
      }
      break;
    default: break;
  }
}

// Finished still listens, so that a finish repeated after a lost reply is accepted again rather
// than flagged as an error.
bool TLoggerModel::Listening() const {
  return FStage == TStage::BootLoader || FStage == TStage::Programming || FStage == TStage::Finished;
}

std::uint8_t TLoggerModel::SendRecord(std::uint8_t length) {
  // The length must be the record's count plus 4: 5 for a request, 68 for a data record. As 68 is
  // also the buffer's size, the count cannot exceed 64 and the data span below stays inside the
  // buffer.
  if (length < cIMAGE_HEADER || length > cBUFFER_SIZE || FToController[cHEX_COUNT] + cIMAGE_HEADER != length) {
    return cSTATUS_BAD_LENGTH;
  }
  const std::uint8_t count = FToController[cHEX_COUNT];
  const auto address = MakeWord(FToController[cHEX_ADDRESS_HIGH], FToController[cHEX_ADDRESS_LOW]);
  const std::uint8_t type = FToController[cHEX_TYPE];
  const std::span<const std::uint8_t> data{FToController.data() + cHEX_DATA, count};
  if (type == cRECORD_REQUEST && count == 1 && address == 0) {
    return Request(data[0]);
  }
  if (type == cRECORD_DATA && count == cFLASH_RECORD) {
    return Program(address, data);
  }
  return cSTATUS_UNKNOWN;
}

std::uint8_t TLoggerModel::Request(std::uint8_t code) {
  switch (code) {
    case cREQUEST_IDENTITY: {
      if (const auto status = TakeArmed(TFaultKind::RefuseIdentity)) {
        return *status;
      }
      if (FFaults.identityStatus != cSTATUS_DONE) {
        return FFaults.identityStatus;
      }
      const std::uint8_t type = FFaults.malformedIdentity ? cRECORD_DATA : cRECORD_REQUEST;
      // With the default identity the image is 06 00 00 05 00 03 00 03 01 03, and the fetch must
      // ask for exactly these 10 bytes.
      FAnswer = TAnswer{{static_cast<std::uint8_t>(cIDENTITY_COUNT), 0, 0, type, High(FIdentity.platform),
                         Low(FIdentity.platform), High(FIdentity.print), Low(FIdentity.print),
                         High(FIdentity.sdVersion), Low(FIdentity.sdVersion)}};
      return cSTATUS_DONE;
    }
    case cREQUEST_BEGIN:
      if (const auto status = TakeArmed(TFaultKind::RefuseBegin)) {
        return *status;
      }
      if (FFaults.beginStatus != cSTATUS_DONE) {
        return FFaults.beginStatus;
      }
      // Accepted at every listening stage, also after a finish; records already programmed stay in
      // FFlash.
      FStage = TStage::Programming;
      FAnswer.reset();
      return cSTATUS_DONE;
    case cREQUEST_FINISH:
      // Taken before the order is checked, so even a finish out of order uses up an armed refusal.
      // Program checks the order first and keeps its refusal armed.
      if (const auto status = TakeArmed(TFaultKind::RefuseFinish)) {
        return *status;
      }
      if (FStage != TStage::Programming && FStage != TStage::Finished) {
        return cSTATUS_OUT_OF_ORDER;
      }
      if (FFaults.finishStatus != cSTATUS_DONE && FnFinishRefused < FFaults.finishRefusals) {
        ++FnFinishRefused;
        return FFaults.finishStatus;
      }
      FStage = TStage::Finished;
      FAnswer.reset();
      return cSTATUS_DONE;
    default: return cSTATUS_UNKNOWN;
  }
}

std::uint8_t TLoggerModel::Program(std::uint16_t address, std::span<const std::uint8_t> data) {
  if (FStage != TStage::Programming) {
    return cSTATUS_OUT_OF_ORDER;
  }
  if (const auto status = TakeArmed(TFaultKind::RefuseSend)) {
    return *status;
  }
  if (FFaults.refuseSendAt == address && FnSendRefused < FFaults.refuseSendTimes) {
    ++FnSendRefused;
    return FFaults.refuseSendStatus;
  }
  auto& block = FFlash[address];
  // Fits exactly, because SendRecord passes on only data records of 64 bytes.
  std::ranges::copy(data, block.begin());
  if (FFaults.readBackDiffersAt == address && !FbReadBackSpoiled) {
    FbReadBackSpoiled = true;
    block[0] ^= cSPOILED_BITS;
  }
  if (const auto spoiled = TakeArmed(TFaultKind::ReadBackDiffers)) {
    // The modulo keeps any scheduled value inside the record: 70 spoils byte 6.
    block[*spoiled % cFLASH_RECORD] ^= cSPOILED_BITS;
  }
  TAnswer readBack{{static_cast<std::uint8_t>(cFLASH_RECORD), High(address), Low(address), cRECORD_DATA}, true};
  // Built from the stored block, not from the data received, so that a spoiled byte shows in the
  // read-back.
  readBack.image.insert(readBack.image.end(), block.begin(), block.end());
  FAnswer = std::move(readBack);
  return cSTATUS_DONE;
}

std::uint8_t TLoggerModel::FetchRecord(std::uint8_t length) {
  if (const auto status = TakeArmed(TFaultKind::RefuseFetch)) {
    return *status;
  }
  if (!FAnswer) {
    return cSTATUS_NOTHING_TO_FETCH;
  }
  if (length != FAnswer->image.size()) {
    return cSTATUS_BAD_LENGTH;
  }
  if (!FAnswer->bReadBack && FFaults.identityFetchStatus != cSTATUS_DONE) {
    return FFaults.identityFetchStatus;
  }
  // Counted over the model's whole life, not per record: with fetchNotDone 2, the first two
  // fetches of a read-back are busy and later ones succeed.
  if (FAnswer->bReadBack && FnFetchesNotDone < FFaults.fetchNotDone) {
    ++FnFetchesNotDone;
    return cSTATUS_BUSY;
  }
  // Clears what a longer answer left behind: a 10-byte identity would otherwise be followed by the
  // rest of a 68-byte read-back. FAnswer is kept, so the fetch can be repeated.
  FToHost.fill(0);
  std::ranges::copy(FAnswer->image, FToHost.begin());
  return cSTATUS_DONE;
}

TFlash TLoggerModel::Flash() const {
  const std::lock_guard lock{FMutex};
  return FFlash;
}

std::string TLoggerModel::FlashAsIntelHex() const {
  // Goes through FFlash directly, since calling Flash() here would lock the mutex a second time.
  const std::lock_guard lock{FMutex};
  static constexpr std::string_view cLINE_END = "\r\n";
  std::string text;
  for (const auto& [address, block] : FFlash) {
    text += DataRecordLine(address, block);
    text += cLINE_END;
  }
  text += cHEX_END_OF_FILE;
  text += cLINE_END;
  return text;
}

std::uint32_t TLoggerModel::FramesReceived() const {
  const std::lock_guard lock{FMutex};
  return FnFrames;
}

std::uint32_t TLoggerModel::SyncFramesReceived() const {
  const std::lock_guard lock{FMutex};
  return FnSyncFrames;
}

// Returns a copy, so the caller can go through it while another thread keeps handing in frames.
std::vector<TFrame> TLoggerModel::ReceivedFrames() const {
  const std::lock_guard lock{FMutex};
  return FReceived;
}

TStage TLoggerModel::Stage() const {
  const std::lock_guard lock{FMutex};
  return FStage;
}

std::uint32_t TLoggerModel::Restarts() const {
  const std::lock_guard lock{FMutex};
  return FnRestarts;
}

std::uint32_t TLoggerModel::LastRestartFrame() const {
  const std::lock_guard lock{FMutex};
  return FnRestartFrame;
}

// Once true it stays true: Arm sets the flag and nothing clears it.
bool TLoggerModel::Gone() const {
  const std::lock_guard lock{FMutex};
  return FbGone;
}

}  // namespace vortel::sim
