/*
 * Puts the codes, numbers and port facts of a firmware update into English text for the user.
 * ReactionTo is the centre: it takes one message of a run and returns its text, the channels to
 * show it on, the progress and how the run ends, and leaves acting on these to its caller. The
 * other functions return plain text. Nothing is stored between calls, but the texts that name an
 * image read its header through GetFirmwareHeader, two of them by the global SelectedFirmware,
 * which must still be that of the run at the time of the call.
 */
#include "frontend/uNotifyText.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <QTime>

#include "firmware/uFWVersions.h"
#include "link/uNotifications.h"

namespace vortel {
namespace {

using enum TChannel;

// printf into a string. Hexadecimal conversions in our formats are "%.3X":
// upper-case digits, at least three of them.
[[gnu::format(printf, 1, 2)]] std::string Format(const char* pFormat, ...) {
  // Formats twice: the first pass writes nothing and only gives the length, the second fills a
  // string of that size. The first pass gets a copy because a va_list cannot be used again once
  // vsnprintf has read it.
  va_list args;
  va_start(args, pFormat);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, pFormat, copy);
  va_end(copy);
  // A format error (n below 0) gives an empty string, the same as an empty result.
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  // The extra 1 is for the NUL that vsnprintf writes; it falls on the string's own terminator.
  // Without it the last character would be cut off.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, pFormat, args);
  va_end(args);
  return text;
}

// Gives a "%s" its NUL, which a string_view need not have. The copy lives until the end of the
// full expression, so its c_str() holds for the Format call it stands in, but must not be kept
// longer.
std::string Text(std::string_view view) { return std::string(view); }

// "<class> V<major>.<minor>": the class name of an image and its version.
std::string ImageName(const TBl3FileHeader& h) {
  // The minor version has at least two digits: 1 and 5 give "V1.05", 1 and 12 give "V1.12".
  return Format("%s V%d.%.2d", Text(DeviceClassText(h.kvo_class, h.kvo_print)).c_str(), h.kvo_verH, h.kvo_verL);
}

// "<class> V<major>.<minor>, <print>, BL<generation>.<version>".
std::string ImageDescription(const TBl3FileHeader& h) {
  return Format("%s, %s, BL%d.%d", ImageName(h).c_str(), Text(PrintText(h.kvo_print)).c_str(), h.kvo_bl,
                h.kvo_bl_ver);
}

const std::vector<TChannel> cREPORT_STATUS_MESSAGE = {Report, Status, Message};

// The group that opens serial ports on most Linux systems.
constexpr std::string_view cSERIAL_GROUP = "dialout";
// A device node of this group is for root alone: joining it is no advice.
constexpr std::string_view cROOT_GROUP = "root";

// "<what> (<system text>).", without the brackets when the system said nothing.
std::string Sentence(std::string_view sWhat, const std::string& sOsText) {
  std::string sText(sWhat);
  if (!sOsText.empty()) sText += " (" + sOsText + ")";
  return sText + ".";
}

// Names the owning group when it is known and of use; for an empty name or root it falls back to
// cSERIAL_GROUP and says "usually". The text starts with a blank because it follows a finished
// sentence. $USER stays as it is, for the user's shell to fill in, and -a keeps the groups the
// user already has.
std::string JoinGroupAdvice(const std::string& sGroup) {
  const bool bKnown = !sGroup.empty() && sGroup != cROOT_GROUP;
  const std::string sJoin = bKnown ? sGroup : Text(cSERIAL_GROUP);
  const std::string sWhich = bKnown ? Format("the group \"%s\" that owns it", sGroup.c_str())
                                    : Format("the group that owns it, usually \"%s\"", sJoin.c_str());
  return Format(" The user needs %s: sudo usermod -aG %s $USER, then log in again.", sWhich.c_str(), sJoin.c_str());
}

// Two holders give "a (process 812), b (process 901)". An empty list gives an empty string, so
// PortFailureText tests for that first and words its advice differently.
std::string HolderList(const std::vector<TPortHolder>& holders) {
  std::string sList;
  for (const TPortHolder& h : holders) {
    if (!sList.empty()) sList += ", ";
    sList += Format("%s (process %lld)", h.sName.c_str(), static_cast<long long>(h.iPid));
  }
  return sList;
}

}  // namespace

// Works from its arguments alone and asks the system nothing; DescribePortFailure collects the
// facts. sPort is only tested for being empty and does not appear in the text. No failure gives an
// empty string.
std::string PortFailureText(const TPortError& error, std::string_view sPort, const TPortFacts& facts) {
  switch (error.failure) {
    case TPortFailure::None: return {};
    case TPortFailure::NotFound:
      if (sPort.empty()) return "No port name was given.";
      return Sentence("The port does not exist", facts.sOsText) + " Check its name and that the logger is connected.";
    case TPortFailure::AccessDenied:
      return Sentence("No permission to open the port", facts.sOsText) + JoinGroupAdvice(facts.sGroup);
    case TPortFailure::Busy:
      return Sentence("The port is in use by another program", facts.sOsText) +
             (facts.holders.empty() ? " Close that program first."
                                    : " It is held by " + HolderList(facts.holders) + ".");
    case TPortFailure::NotSerial: return Sentence("This is not a serial port", facts.sOsText);
    case TPortFailure::Gone: return Sentence("The device has gone: unplugged or switched off", facts.sOsText);
    // Leaves the switch for the general sentence below, which also serves a value that is none of
    // the enumerators.
    case TPortFailure::Other: break;
  }
  return Sentence("The serial port driver reported an error", facts.sOsText);
}

// Looks up holders and owner group only for the one failure whose text uses them; otherwise they
// stay as TPortFacts sets them up. The system's text is fetched in every case.
std::string DescribePortFailure(const TPortError& error, std::string_view sPort) {
  TPortFacts facts;
  facts.sOsText = SystemErrorText(error.iOsError);
  if (error.failure == TPortFailure::Busy) facts.holders = FindPortHolders(sPort);
  if (error.failure == TPortFailure::AccessDenied) facts.sGroup = PortOwnerGroup(sPort);
  return PortFailureText(error, sPort, facts);
}

// Only cEX_PORT_NOT_READY uses sPortText. A code without a case of its own gets the text for a
// fatal exception, so a new code needs a case here.
std::string ResultText(std::int32_t iResult, std::string_view sPortText) {
  switch (iResult) {
    case cEX_PORT_NOT_READY:
      return Format("Aborted because serial port \"%s\" is not ready!", Text(sPortText).c_str());
    case cEX_PORT_ERROR: return "Aborted because error when reading/writing to serial port!";
    case cEX_CANCELLED: return "Process cancelled!";
    case cEX_NO_UPDATE: return "Aborted because no update is available for this logger!";
    case cEX_NOT_READY: return "Aborted because the logger is not ready!";
    case cEX_LAST_LINE: return "Aborted because last line is wrong !";
    case cEX_CONVERSION: return "Aborted because conversion error!";
    case cEX_PROGRAMMING: return "Repeat because programming error!";
    case cEX_OTHER_LOGGER: return "Aborted because another logger answered: the first logger was not updated!";
    case cEX_NO_IMAGE: return "There is no update available or the logger has another update ID!";
    case cEX_WRONG_ANSWER: return "Aborted because wrong answer from SD controller!";
    case cEX_INFO_ONLY: return "Only read update info!";
    default: return "Fatal Exception has occurred!";
  }
}

std::string SlowAdapterText(const TAdapterLatency& latency, std::string_view sPort) {
  if (latency.nMs <= cLATENCY_SLOW_ABOVE_MS) return {};
  // In lock-step each reply's last bytes miss one expiry of the timer and
  // wait for the next: an exchange of 16.7 ms on the line takes the next
  // whole multiple of the timer beyond it.
  constexpr double cEXCHANGE_MS = 16.7;
  // The cast drops the fraction and the 1 goes to the next multiple. With a timer of 16 ms, 16.7 /
  // 16 gives 1, plus 1 is 2, so the exchange takes 32 ms and the text says 32 / 16.7, about 1.9
  // times.
  const double exchange = (static_cast<int>(cEXCHANGE_MS / latency.nMs) + 1) * static_cast<double>(latency.nMs);
  const std::string sCost = Format(
      "The USB serial adapter holds what the logger sends for up to %u ms (its latency timer), so the update "
      "takes about %.1f times as long as it needs to.",
      latency.nMs, exchange / cEXCHANGE_MS);
  // "/dev/ttyUSB0" becomes "ttyUSB0", the name used below /sys. Without a slash find_last_of gives
  // npos, and npos + 1 wraps to 0, so the whole name is kept.
  const std::string sName = Text(sPort.substr(sPort.find_last_of('/') + 1));
  if (latency.source == TLatencySource::Registry)
    return sCost +
           " Set it to 1 ms: Device Manager, the port's Properties, Port Settings, Advanced, Latency Timer "
           "(needs an administrator), then unplug the adapter and plug it in again.";
  return sCost + Format(
                     " Set it to 1 ms (as root): echo 1 > /sys/bus/usb-serial/devices/%s/latency_timer, or for "
                     "good with the udev rule in the documentation.",
                     sName.c_str());
}

// An empty driver or serial number is left out together with its comma; the ID is added in either
// case.
std::string AdapterText(const TUsbIdentity& usb) {
  std::string sText = "USB serial adapter: ";
  if (!usb.sDriver.empty()) sText += usb.sDriver + ", ";
  sText += usb.sId;
  if (!usb.sSerial.empty()) sText += ", serial " + usb.sSerial;
  return sText;
}

std::string StartText(std::string_view sPortText) {
  return Format("Start at serial port \"%s\"", Text(sPortText).c_str());
}

// A case sets only what its message changes; the other members keep the defaults of TReaction.
// Only cMSG_DONE, cMSG_RESULT and cMSG_REPEAT set an end. The meaning of iPayload depends on
// uKind: a percentage, a result code, a line number, a status, a device code or an image source.
TReaction ReactionTo(std::uint32_t uKind, std::int32_t iPayload, std::string_view sPortText) {
  TReaction r;
  switch (uKind) {
    case cMSG_DONE:
      r.sText = Format("Update %s succesfully completed.", ImageName(GetFirmwareHeader(SelectedFirmware)).c_str());
      r.channels = cREPORT_STATUS_MESSAGE;
      r.end = TRunEnd::Done;
      // Set here and not taken from the payload, so the display ends at 100 whatever the last
      // cMSG_PROGRESS said.
      r.progress = 100;
      break;
    case cMSG_PROGRESS:
      r.sText = Format("Progress %d%%", iPayload);
      r.channels = {Report};
      r.progress = iPayload;
      break;
    case cMSG_RESULT:
      r.sText = ResultText(iPayload, sPortText);
      if (iPayload == cEX_CONVERSION) {
        r.channels = {Message};
      } else if (iPayload == cEX_PROGRAMMING) {
        // No Message channel, as the run is to be repeated at once and is not over for the user.
        r.channels = {Report, Status};
      } else {
        r.channels = cREPORT_STATUS_MESSAGE;
      }
      // Every other result counts as Failed, including cEX_CANCELLED and cEX_INFO_ONLY.
      r.end = iPayload == cEX_PROGRAMMING ? TRunEnd::RepeatAtOnce : TRunEnd::Failed;
      break;
    case cMSG_LINE_ERROR:
      r.sText = Format("Aborted because programming error at line %d !", iPayload);
      r.channels = {Report, Status};
      break;
    case cMSG_LINE_CONVERSION:
      r.sText = Format("Aborted because conversion error at line  %d !", iPayload);
      r.channels = {Report};
      break;
    case cMSG_REPEAT:
      r.sText = "Repeat update because communication error!";
      r.channels = {Status, Report};
      r.end = TRunEnd::RepeatAfterPause;
      break;
    case cMSG_TX_STATUS:
      // The cast is for "%X", which takes an unsigned value. 0x1F shows as "01F"; a negative
      // payload would show all eight digits.
      r.sText = Format("Wrong answer from SD controller [TX %.3X] !", static_cast<unsigned>(iPayload));
      r.channels = {Report};
      break;
    case cMSG_RX_STATUS:
      r.sText = Format("Wrong answer from SD controller [RX %.3X] !", static_cast<unsigned>(iPayload));
      r.channels = {Report};
      break;
    case cMSG_CLASS:
      // The payload holds the class alone, so the name is looked up with the print unknown.
      r.sText = Format("Class %d [%s]", iPayload, Text(DeviceClassText(Low16(iPayload), cCODE_UNKNOWN)).c_str());
      r.channels = {Report};
      break;
    case cMSG_VERSION:
      // Major version in the high byte, minor in the low one: 0x0105 gives "Version 1.5".
      r.sText = Format("Version %d.%d", Low16(iPayload) >> 8, Low16(iPayload) & 0xFF);
      r.channels = {Report};
      break;
    case cMSG_PLATFORM:
      r.sText = Format("Platform %d [%s]", iPayload, Text(PlatformText(Low16(iPayload))).c_str());
      r.channels = {Report};
      break;
    case cMSG_PRINT:
      r.sText = Format("Print %d [%s]", iPayload, Text(PrintText(Low16(iPayload))).c_str());
      r.channels = {Report};
      break;
    case cMSG_UPDATE_CLASS:
      r.sText = Format("Update class %d [%s]", iPayload,
                       Text(DeviceClassText(Low16(iPayload), cCODE_UNKNOWN)).c_str());
      r.channels = {Report};
      break;
    case cMSG_UPDATE_IMAGE:
      r.sText = "Update " + ImageDescription(GetFirmwareHeader(SelectedFirmware));
      r.channels = {Report, Status};
      break;
    case cMSG_CHECK_IMAGE:
      // Here the payload names the image, unlike cMSG_UPDATE_IMAGE, which goes by
      // SelectedFirmware.
      r.sText = "Check " + ImageDescription(GetFirmwareHeader(iPayload));
      r.channels = {Report};
      break;
    default: r.bKnown = false; break;
  }
  return r;
}

// Any result but cEX_PROGRAMMING is put down to a logger that did not answer.
std::string RepeatsRanOutText(std::int32_t iResult, int nRepeats) {
  const char* pWhy = iResult == cEX_PROGRAMMING ? "a line could not be programmed" : "the logger did not answer";
  return Format("The repeats ran out after %d: %s.", nRepeats, pWhy);
}

// The advice starts with repeat number cREPEATS_BEFORE_ADVICE itself; only lower numbers get the
// short text.
std::string RepeatText(int nRepeat, std::string_view sPortText) {
  if (nRepeat < cREPEATS_BEFORE_ADVICE) return Format("Repeat %d: the logger did not answer.", nRepeat);
  return Format(
      "Repeat %d: the logger does not answer. Check the cable, that the logger is switched on and that "
      "\"%s\" is its port. \"Cancel\" stops the repeats.",
      nRepeat, Text(sPortText).c_str());
}

std::string RepeatStatusText(int nRepeat) {
  return Format("Repeat %d: no answer. Check cable, power, port; Cancel stops.", nRepeat);
}

std::string AttemptFailedText(std::int32_t iAttempt) {
  return Format("Attempt %d of a frame failed: no valid answer.", iAttempt);
}

std::string CancelledMidWriteText() { return "The SD controller is not fully programmed: it needs another update."; }

std::string InfoOnlyImageText(std::int32_t iSource) {
  // Must come before the header is asked for, since cFW_NONE stands for no image.
  if (iSource == cFW_NONE) return "No image matches this SD controller.";
  return "An update would send " + ImageDescription(GetFirmwareHeader(iSource)) + ".";
}

// sFile is only shown; the description comes from the header of iSource, so the caller must pass
// two that belong together.
std::string FirmwareFileText(std::string_view sFile, std::int32_t iSource) {
  return Format("Firmware file \"%s\": %s", Text(sFile).c_str(),
                ImageDescription(GetFirmwareHeader(iSource)).c_str());
}

std::string FileRefusedText(std::string_view sFile, std::string_view sReason) {
  // The reason is a sentence of its own on the second line.
  std::string sLine(sReason);
  // "it is a folder" becomes "It is a folder". The test keeps an empty reason from being indexed,
  // and the cast is needed because toupper is undefined for a negative char, such as a UTF-8 byte
  // where char is signed.
  if (!sLine.empty()) sLine[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sLine[0])));
  return Format("The firmware file \"%s\" cannot be loaded.\r\n%s", Text(sFile).c_str(), sLine.c_str());
}

// Local time on the 24-hour clock, such as "14-05-09".
std::string ReportTimeStamp() { return QTime::currentTime().toString(QStringLiteral("hh-mm-ss")).toStdString(); }

std::string ReportLine(std::string_view sText) { return ReportTimeStamp() + " -> " + Text(sText); }

}  // namespace vortel
