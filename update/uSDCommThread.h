// The update of a logger's SD controller: the conversation that
// TSDCommThread::RunUpdate holds with the logger at the port and, through
// the logger's SD access command, with the controller's boot loader.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/uCommThread.h"
#include "firmware/uFWVersions.h"
#include "firmware/uFlash.h"

namespace vortel {

// What tells one logger at the port from another, as far as a run learned
// it: the logger's class and firmware version (its identity command) and its
// SD controller's platform and print (the identity request); a field not
// learned is empty. The controller's firmware version is left out on
// purpose: a controller whose update was broken off answers from its boot
// loader, and the version it gives is read from the half-written image (the
// old one, the new one or erased flash), so that a genuine repeat of the
// same logger may well report another version than its first run did, and
// refusing it then would strand that logger half-written. Class, version,
// platform and print belong to the logger and to the controller's board and
// boot loader, which an update does not touch.
struct TLoggerIdentity {
  std::optional<std::uint16_t> loggerClass = std::nullopt;
  std::optional<std::uint16_t> loggerVersion = std::nullopt;
  std::optional<std::uint16_t> platform = std::nullopt;
  std::optional<std::uint16_t> print = std::nullopt;

  // False when a field known to both differs.
  bool Agrees(const TLoggerIdentity& other) const;
  bool operator==(const TLoggerIdentity&) const = default;
};

// Set before a worker is created, only read by it.
extern std::atomic<bool> CheckClass;    // compare an image's class with the controller's
extern std::atomic<bool> ReadInfoOnly;  // stop after the image choice
// The logger a repeated run must find: what the runs before it in the same
// chain learned (empty fields for a first run). A run that finds another
// ends with cEX_OTHER_LOGGER before anything is written to it, as soon as a
// field it has read differs.
extern TLoggerIdentity ExpectedLogger;

// Logger commands and the SD access command's sub-commands.
inline constexpr std::uint8_t cCMD_LOGGER_IDENTITY = 1;
inline constexpr std::uint8_t cSUB_ACCESS_CHECK = 0;
inline constexpr std::uint8_t cSUB_CONTROL_1 = 1;
inline constexpr std::uint8_t cSUB_CONTROL_2 = 2;
inline constexpr std::uint8_t cSUB_CONTROL_3 = 3;
inline constexpr std::uint8_t cSUB_FETCH_RECORD = 10;
inline constexpr std::uint8_t cSUB_SEND_RECORD = 11;
inline constexpr std::uint8_t cSUB_BUFFER_WORD = 0x80;  // + word index
inline constexpr std::size_t cBUFFER_WORD_SIZE = 4;
inline constexpr std::size_t cBUFFER_WORDS = 17;
// Bits of the access-check reply's first byte that say the controller
// cannot be reached.
inline constexpr std::uint8_t cACCESS_NOT_READY_MASK = 0xE0;

// Requests to the controller, sent as a one-byte record of this type.
inline constexpr std::uint8_t cREQUEST_RECORD_TYPE = 5;
inline constexpr std::uint8_t cREQUEST_IDENTITY = 0x20;
inline constexpr std::uint8_t cREQUEST_BEGIN = 0x31;
inline constexpr std::uint8_t cREQUEST_FINISH = 0x32;
inline constexpr std::uint8_t cIDENTITY_ANSWER_LENGTH = 10;
inline constexpr std::size_t cIDENTITY_ANSWER_WORDS = 3;

// The only records sent are data records of this size.
inline constexpr std::uint8_t cDATA_RECORD_TYPE = cHEX_TYPE_DATA;
inline constexpr std::uint8_t cDATA_RECORD_COUNT = cIMAGE_RECORD_BYTES;
inline constexpr std::uint8_t cDATA_IMAGE_LENGTH = cDATA_RECORD_COUNT + 4;

inline constexpr int cLINE_ATTEMPTS = 5;
inline constexpr int cFETCH_FRAMES = 5;
inline constexpr int cFINISH_ATTEMPTS = 5;

inline constexpr std::chrono::milliseconds cENTRY_PAUSE{2000};
inline constexpr std::chrono::milliseconds cFINISH_PAUSE{500};
inline constexpr std::chrono::milliseconds cRESTART_PAUSE{500};
inline constexpr std::chrono::milliseconds cRESTART_CONTROL_PAUSE{2000};

class TSDCommThread : public TCommThread {
 public:
  using TCommThread::TCommThread;

 protected:
  void RunUpdate() override;

 private:
  std::uint16_t IdentifyLogger();
  // Ends the run with cEX_OTHER_LOGGER when found differs from ExpectedLogger.
  static void CheckSameLogger(const TLoggerIdentity& found);
  void CheckAccess(std::uint16_t loggerClass);
  void EnterBootLoader();
  void ReadControllerIdentity(std::uint16_t& platform, std::uint16_t& print);
  void ChooseImage(std::uint16_t platform, std::uint16_t print);
  static std::int32_t CheckLastLine();
  void CheckLines();
  // A data line as it is sent.
  struct TDataLine {
    std::int32_t iLine = 0;
    std::string sReference;
    THexRecord record{};
  };
  // Sends every line; the last data line sent, if any.
  std::optional<TDataLine> SendLines(std::int32_t last);
  // A line with its attempts (cEX_PROGRAMMING when they run out). pBefore:
  // the data line sent just before it, which is sent again when this line's
  // first frame puts the last reply of that line in doubt.
  void SendDataLine(const TDataLine& line, const TDataLine* pBefore);
  // One attempt; bStartInDoubt tells whether its first frame found the line
  // out of step.
  bool SendLine(const TDataLine& line, bool& bStartInDoubt);
  void Finish(const std::optional<TDataLine>& lastSent);
  void Restart();

  // One frame of the SD access command; the reply is in FRxBuffer.
  void SdFrame(std::uint8_t bSub, std::uint8_t b3 = 0, std::uint8_t b4 = 0, std::uint8_t b5 = 0, std::uint8_t b6 = 0);
  // The same for a frame whose reply decides how the run goes on (the
  // access check, the requests): see TransferDecisive.
  void DecisiveSdFrame(std::uint8_t bSub, std::uint8_t b6 = 0, std::chrono::milliseconds quietWindow = cQUIET_WINDOW);
  // Sends a request and returns the controller's status byte; its reply
  // counts when the line stays quiet for quietWindow after it.
  std::uint8_t Request(std::uint8_t bCode, std::chrono::milliseconds quietWindow = cQUIET_WINDOW);
  // The same, but none when its first frame found the line out of step and
  // bStopWhenInDoubt is set: then nothing but that frame has gone out.
  std::optional<std::uint8_t> Request(std::uint8_t bCode, std::chrono::milliseconds quietWindow,
                                      bool bStopWhenInDoubt);
  // Send record or fetch record for an image of that length; the status byte.
  std::uint8_t RecordFrame(std::uint8_t bSub, std::uint8_t bLength);
  // Writes buffer words 0..nWords-1 from image; pStartInDoubt, when given,
  // tells whether the first word's frame put the reply before it in doubt.
  void WriteWords(const std::uint8_t* pImage, std::size_t nWords, bool* pStartInDoubt = nullptr);
  // Reads them into image; true when a word read is in doubt because the
  // frame after it found the line out of step (the last word's shows at
  // the next frame, see SendDataLine).
  bool ReadWords(std::uint8_t* pImage, std::size_t nWords);

  std::uint8_t FbSdCommand = 0;
  std::uint8_t FbSdParameter = 0;
};

}  // namespace vortel
