#include "update/uSDCommThread.h"

#include <algorithm>
#include <array>

#include "link/uExceptions1V0.h"
#include "firmware/uFWVersions.h"
#include "link/uNotifications.h"

namespace vortel {

std::atomic<bool> CheckClass{true};
std::atomic<bool> ReadInfoOnly{false};
TLoggerIdentity ExpectedLogger;

bool TLoggerIdentity::Agrees(const TLoggerIdentity& other) const {
  const auto agree = [](const std::optional<std::uint16_t>& a, const std::optional<std::uint16_t>& b) {
    return !a || !b || *a == *b;
  };
  return agree(loggerClass, other.loggerClass) && agree(loggerVersion, other.loggerVersion) &&
         agree(platform, other.platform) && agree(print, other.print);
}

namespace {

// The update worker can stop after the image choice; the window offers that
// mode when this unit is part of the program.
const bool cREAD_INFO_SUPPORTED_SET = (ReadInfoSupported = true);

// SD access command and parameter by logger class.
struct TSdAccess {
  std::uint16_t loggerClass;
  std::uint8_t bCommand;
  std::uint8_t bParameter;
};
constexpr std::array<TSdAccess, 4> cSD_ACCESS = {{
    {26113, 5, 20},
    {26117, 2, 200},
    {26118, 5, 20},
    {26119, 5, 20},
}};

constexpr std::array<std::uint8_t, 4> cIDENTITY_ANSWER_HEAD = {6, 0, 0, cREQUEST_RECORD_TYPE};
// Where the identity answer carries its words, each high byte first.
constexpr std::size_t cIDENTITY_PLATFORM = 4;
constexpr std::size_t cIDENTITY_PRINT = 6;
constexpr std::size_t cIDENTITY_VERSION = 8;

// Reply bytes that carry a buffer word, and which carries a status.
constexpr std::size_t cREPLY_STATUS = 1;
constexpr std::size_t cREPLY_WORD = 3;

}  // namespace

void TSDCommThread::SdFrame(std::uint8_t bSub, std::uint8_t b3, std::uint8_t b4, std::uint8_t b5, std::uint8_t b6) {
  Transfer(true, FbSdCommand, FbSdParameter, bSub, b3, b4, b5, b6);
}

void TSDCommThread::DecisiveSdFrame(std::uint8_t bSub, std::uint8_t b6, std::chrono::milliseconds quietWindow) {
  TransferDecisive(FbSdCommand, FbSdParameter, bSub, 0, 0, 0, b6, quietWindow);
}

std::uint8_t TSDCommThread::RecordFrame(std::uint8_t bSub, std::uint8_t bLength) {
  SdFrame(bSub, 0, 0, 0, bLength);
  return FRxBuffer[cREPLY_STATUS];
}

void TSDCommThread::WriteWords(const std::uint8_t* pImage, std::size_t nWords, bool* pStartInDoubt) {
  for (std::size_t k = 0; k < nWords; ++k) {
    const std::uint8_t* p = pImage + k * cBUFFER_WORD_SIZE;
    SdFrame(static_cast<std::uint8_t>(cSUB_BUFFER_WORD + k), p[0], p[1], p[2], p[3]);
    if (k == 0 && pStartInDoubt != nullptr) *pStartInDoubt = ReplyBeforeInDoubt();
  }
}

bool TSDCommThread::ReadWords(std::uint8_t* pImage, std::size_t nWords) {
  // The controller hands its words over inverted.
  bool bInDoubt = false;
  for (std::size_t k = 0; k < nWords; ++k) {
    SdFrame(static_cast<std::uint8_t>(cSUB_BUFFER_WORD + k));
    // From the second word on, the word before is in doubt (the first
    // word's frame follows the fetch).
    bInDoubt = bInDoubt || (k > 0 && ReplyBeforeInDoubt());
    for (std::size_t b = 0; b < cBUFFER_WORD_SIZE; ++b)
      pImage[k * cBUFFER_WORD_SIZE + b] = static_cast<std::uint8_t>(~FRxBuffer[cREPLY_WORD + b]);
  }
  return bInDoubt;
}

std::uint8_t TSDCommThread::Request(std::uint8_t bCode, std::chrono::milliseconds quietWindow) {
  return *Request(bCode, quietWindow, false);
}

std::optional<std::uint8_t> TSDCommThread::Request(std::uint8_t bCode, std::chrono::milliseconds quietWindow,
                                                   bool bStopWhenInDoubt) {
  const std::array<std::uint8_t, 2 * cBUFFER_WORD_SIZE> image = {1, 0, 0, cREQUEST_RECORD_TYPE, bCode, 0, 0, 0};
  bool bStartInDoubt = false;
  WriteWords(image.data(), 1, &bStartInDoubt);
  if (bStopWhenInDoubt && bStartInDoubt) return std::nullopt;
  const std::uint8_t* pWord1 = image.data() + cBUFFER_WORD_SIZE;
  SdFrame(cSUB_BUFFER_WORD + 1, pWord1[0], pWord1[1], pWord1[2], pWord1[3]);
  // The status of a request decides the run: the identity, the begin and
  // the finish of an update.
  DecisiveSdFrame(cSUB_SEND_RECORD, 1 + 4, quietWindow);
  return FRxBuffer[cREPLY_STATUS];
}

std::uint16_t TSDCommThread::IdentifyLogger() {
  TransferDecisive(cCMD_LOGGER_IDENTITY);
  const std::uint16_t loggerClass = MakeWord(FRxBuffer[2], FRxBuffer[3]);
  const std::uint16_t version = MakeWord(FRxBuffer[4], FRxBuffer[5]);
  Notify(cMSG_CLASS, loggerClass);
  Notify(cMSG_VERSION, version);
  CheckSameLogger({.loggerClass = loggerClass, .loggerVersion = version});
  return loggerClass;
}

void TSDCommThread::CheckSameLogger(const TLoggerIdentity& found) {
  if (!ExpectedLogger.Agrees(found)) throw EKvo(cEX_OTHER_LOGGER);
}

void TSDCommThread::CheckAccess(std::uint16_t loggerClass) {
  const TSdAccess* access = nullptr;
  for (const auto& a : cSD_ACCESS)
    if (a.loggerClass == loggerClass) access = &a;
  if (access == nullptr) throw EKvo(cEX_NO_UPDATE);
  FbSdCommand = access->bCommand;
  FbSdParameter = access->bParameter;
  DecisiveSdFrame(cSUB_ACCESS_CHECK);
  if (FRxBuffer[0] & cACCESS_NOT_READY_MASK) throw EKvo(cEX_NOT_READY);
}

void TSDCommThread::EnterBootLoader() {
  SdFrame(cSUB_CONTROL_1);
  Sleep(cENTRY_PAUSE);
  SdFrame(cSUB_CONTROL_3);
  SdFrame(cSUB_CONTROL_2);
}

void TSDCommThread::ReadControllerIdentity(std::uint16_t& platform, std::uint16_t& print) {
  std::uint8_t bStatus = Request(cREQUEST_IDENTITY);
  if (bStatus != 0) {
    Notify(cMSG_TX_STATUS, StatusCode(cSTEP_IDENTITY, bStatus));
    throw EKvo(cEX_WRONG_ANSWER);
  }
  bStatus = RecordFrame(cSUB_FETCH_RECORD, cIDENTITY_ANSWER_LENGTH);
  if (bStatus != 0) {
    Notify(cMSG_RX_STATUS, StatusCode(cSTEP_IDENTITY, bStatus));
    throw EKvo(cEX_WRONG_ANSWER);
  }
  std::array<std::uint8_t, cIDENTITY_ANSWER_WORDS * cBUFFER_WORD_SIZE> answer{};
  // A word in doubt is read again: the controller keeps its answer.
  for (int n = 0; ReadWords(answer.data(), cIDENTITY_ANSWER_WORDS) && n < cFETCH_FRAMES; ++n) {
  }
  if (!std::equal(cIDENTITY_ANSWER_HEAD.begin(), cIDENTITY_ANSWER_HEAD.end(), answer.begin())) {
    Notify(cMSG_RX_STATUS, StatusCode(cSTEP_IDENTITY_FORMAT, 0));
    throw EKvo(cEX_WRONG_ANSWER);
  }
  platform = CheckedPlatform(MakeWord(answer[cIDENTITY_PLATFORM], answer[cIDENTITY_PLATFORM + 1]));
  print = CheckedPrint(MakeWord(answer[cIDENTITY_PRINT], answer[cIDENTITY_PRINT + 1]));
  const std::uint16_t version = MakeWord(answer[cIDENTITY_VERSION], answer[cIDENTITY_VERSION + 1]);
  Notify(cMSG_PLATFORM, platform);
  Notify(cMSG_PRINT, print);
  Notify(cMSG_UPDATE_CLASS, cCLASS_SD_CONTROLLER);
  Notify(cMSG_VERSION, version);
  CheckSameLogger({.platform = platform, .print = print});
}

void TSDCommThread::ChooseImage(std::uint16_t platform, std::uint16_t print) {
  // A loaded file is the only candidate; otherwise the built-in images are
  // tried in order and the first that fits wins.
  const bool bFile = SelectedFirmware.load() == cFW_FILE;
  const std::int32_t iFirst = bFile ? cFW_FILE : 1;
  const std::int32_t iLast = bFile ? cFW_FILE : BuiltInImageCount();
  SelectedFirmware = cFW_NONE;
  for (std::int32_t i = iFirst; i <= iLast; ++i) {
    Notify(cMSG_CHECK_IMAGE, i);
    const TBl3FileHeader header = GetFirmwareHeader(i);
    if ((!CheckClass.load() || header.kvo_class == cCLASS_SD_CONTROLLER) && header.kvo_platform == platform &&
        header.kvo_print == print && header.kvo_bl == cBL_GENERATION_2) {
      SelectedFirmware = i;
      return;
    }
  }
  throw EKvo(cEX_NO_IMAGE);
}

std::int32_t TSDCommThread::CheckLastLine() {
  const std::int32_t last = GetSelectedLastLine();
  if (last < 1) throw EKvo(cEX_LAST_LINE);
  HexLine = GetSelectedLine(last);
  if (HexLine != cHEX_END_OF_FILE) throw EKvo(cEX_LAST_LINE);
  return last;
}

void TSDCommThread::CheckLines() {
  // Every line is checked before the begin request, so that the controller
  // is never left with part of an image: a line the codec refuses, a data
  // record of another size, an address record that would move the data
  // after it, an early end.
  const TImageCheck check = CheckFirmwareImage(SelectedFirmware.load());
  if (check.Ok()) return;
  if (IsLastLineFault(check.fault)) throw EKvo(cEX_LAST_LINE);
  Notify(cMSG_LINE_CONVERSION, check.iLine);
  throw EKvo(cEX_CONVERSION);
}

bool TSDCommThread::SendLine(const TDataLine& line, bool& bStartInDoubt) {
  // Every attempt starts from the line's own record: a failed read-back has
  // overwritten HexRecord with what the controller returned.
  HexRecord = line.record;
  WriteWords(HexRecord.data(), cBUFFER_WORDS, &bStartInDoubt);
  std::uint8_t bStatus = RecordFrame(cSUB_SEND_RECORD, cDATA_IMAGE_LENGTH);
  if (bStatus != 0) {
    Notify(cMSG_TX_STATUS, StatusCode(cSTEP_LINE, bStatus));
    return false;
  }
  // A reply whose content is used (a status, a word read back) is in doubt
  // when the frame after it found the line out of step: the attempt fails.
  bool bInDoubt = false;
  for (int n = 0; n < cFETCH_FRAMES; ++n) {
    bStatus = RecordFrame(cSUB_FETCH_RECORD, cDATA_IMAGE_LENGTH);
    bInDoubt = bInDoubt || ReplyBeforeInDoubt();
    if (bStatus == 0) break;
  }
  if (bStatus != 0) {
    Notify(cMSG_RX_STATUS, StatusCode(cSTEP_LINE, bStatus));
    return false;
  }
  bInDoubt = ReadWords(HexRecord.data(), cBUFFER_WORDS) || bInDoubt;
  if (!RecordToHexLine() || HexLine != line.sReference || bInDoubt) {
    Notify(cMSG_LINE_ERROR, line.iLine);
    return false;
  }
  return true;
}

void TSDCommThread::SendDataLine(const TDataLine& line, const TDataLine* pBefore) {
  bool bDone = false;
  for (int n = 0; n < cLINE_ATTEMPTS && !bDone; ++n) {
    bool bStartInDoubt = false;
    bDone = SendLine(line, bStartInDoubt);
    // The last word read back of the line before was taken before this
    // line's first frame showed the line out of step: that line is sent
    // again, then this one.
    if (n == 0 && bStartInDoubt && pBefore != nullptr) SendDataLine(*pBefore, nullptr);
  }
  if (!bDone) throw EKvo(cEX_PROGRAMMING);
}

std::optional<TSDCommThread::TDataLine> TSDCommThread::SendLines(std::int32_t last) {
  std::optional<TDataLine> before;
  // The end-of-file line itself is never sent.
  for (std::int32_t i = 0; i < last; ++i) {
    HexLine = GetSelectedLine(i);
    const std::string sReference = HexLine;
    if (!HexLineToRecord()) {
      Notify(cMSG_LINE_CONVERSION, i);
      throw EKvo(cEX_CONVERSION);
    }
    // Only full data records go to the controller; the start address
    // records that CheckLines lets through are passed over.
    if (HexRecord[cHEX_COUNT] == cDATA_RECORD_COUNT && HexRecord[cHEX_TYPE] == cDATA_RECORD_TYPE) {
      TDataLine line{i, sReference, HexRecord};
      SendDataLine(line, before ? &*before : nullptr);
      before = std::move(line);
    }
    SetProgress(i, last);
  }
  return before;
}

void TSDCommThread::Finish(const std::optional<TDataLine>& lastSent) {
  // The reply counts only when the line stays quiet for the whole pause
  // that follows it, before the restart or before the next request: what
  // comes up to the next frame would make it doubtful, and then the request
  // goes out again.
  static_assert(cFINISH_PAUSE == cRESTART_PAUSE, "one quiet window stands for either pause");
  bool bLastLineConfirmed = !lastSent;
  for (int n = 0; n < cFINISH_ATTEMPTS;) {
    // The finish request's first frame shows whether the last word read
    // back before it was the word's own reply; if not, the last line is sent
    // again before the request goes on.
    const auto status = Request(cREQUEST_FINISH, cFINISH_PAUSE, !bLastLineConfirmed);
    bLastLineConfirmed = true;
    if (!status) {
      SendDataLine(*lastSent, nullptr);
      continue;
    }
    ++n;
    if (*status == 0) return;
    Notify(cMSG_TX_STATUS, StatusCode(cSTEP_FINISH, *status));
  }
  throw EKvo(cEX_PROGRAMMING);
}

void TSDCommThread::Restart() {
  // The pause before the restart was spent listening after the finish
  // request's reply. The restart's first frame must go through at once:
  // anything else (bytes waiting, a reply too soon, none) leaves the line out
  // of step right behind the finish, whose acceptance is then in doubt.
  const std::uint64_t nFailed = FailedAttempts();
  SdFrame(cSUB_CONTROL_1);
  if (FailedAttempts() != nFailed || ReplyBeforeInDoubt()) throw EKvo(cEX_PROGRAMMING);
  Sleep(cRESTART_CONTROL_PAUSE);
  SdFrame(cSUB_CONTROL_2);
}

void TSDCommThread::RunUpdate() {
  CheckAccess(IdentifyLogger());
  EnterBootLoader();

  std::uint16_t platform = 0;
  std::uint16_t print = 0;
  ReadControllerIdentity(platform, print);
  ChooseImage(platform, print);
  if (ReadInfoOnly.load()) throw EKvo(cEX_INFO_ONLY);

  const std::int32_t last = CheckLastLine();
  CheckLines();
  Notify(cMSG_UPDATE_IMAGE, FCmd);

  const std::uint8_t bStatus = Request(cREQUEST_BEGIN);
  if (bStatus != 0) {
    Notify(cMSG_TX_STATUS, StatusCode(cSTEP_BEGIN, bStatus));
    throw EKvo(cEX_WRONG_ANSWER);
  }
  Finish(SendLines(last));
  Restart();
}

}  // namespace vortel
