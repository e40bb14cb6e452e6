#include "cli/contract/uJsonContract.h"
#include "cli/uCommands.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/uFWVersions.h"
#include "link/uAdapterLatency.h"
#include "link/uAscii.h"
#include "cli/uFirmwareTable.h"
#include "cli/console/uOutput.h"
#include "cli/bench/uMultiUpdate.h"
#include "cli/bench/uPortSource.h"
#include "cli/record/uRecord.h"
#include "cli/record/uRecordSummary.h"
#include "cli/bench/uStation.h"
#include "frontend/uOptions.h"
#include "frontend/uPortList.h"
#include "frontend/uQuestions.h"
#include "frontend/uRunControl.h"
#include "update/uSDCommThread.h"
#include "cli/console/uTerminal.h"
#include "cli/uUpdateCommand.h"

namespace vortel::cli {
namespace {

int Fail(const std::string& sText) {
  WriteStream(TStream::Err, std::string(cPROGRAM) + ": " + Printable(sText) + "\n");
  return cEXIT_FAILED;
}

// sCommand: the command whose help explains more; empty for the program's.
int UsageError(const std::string& sText, std::string_view sCommand = {}) {
  WriteStream(TStream::Err, std::string(cPROGRAM) + ": " + Printable(sText) + "\nTry '" + cPROGRAM +
                                (sCommand.empty() ? "" : " ") + std::string(sCommand) + " " + Flag(TOption::Help) +
                                "'.\n");
  return cEXIT_USAGE;
}

// Names the firmware file once, with the reason it cannot be used.
std::string FileRefusal(std::string_view sWhat, const std::string& sFile, const std::string& sReason) {
  return std::string(sWhat) + " the firmware file '" + sFile + "': " + sReason;
}

std::string InternalModeRefusal(std::string_view option) {
  return std::string(option) + " acts only in internal mode, which is off for this user.";
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// The port to use: the one given, else the only one listed; none, with the
// reason in sError, when there is no such port.
std::optional<std::string> ChoosePort(const TCommandLine& line, std::string& sError) {
  if (line.port) return line.port;
  const std::vector<std::string> ports = ListedPorts();
  if (ports.size() == 1) return ports.front();
  sError = ports.empty() ? "No serial port is listed; give the port with " + Flag(TOption::Port) + "."
                         : "Several serial ports are listed (" + Joined(ports) + "); choose one with " +
                               Flag(TOption::Port) + ".";
  return std::nullopt;
}

// The ports to update: a bench's, else the one port chosen; none, with the
// reason in sError, when the command line names none that can be used.
std::optional<std::vector<std::string>> UpdatePorts(const TCommandLine& line, std::string& sError) {
  if (IsBench(line)) return BenchPorts(line, sError);
  std::optional<std::string> port = ChoosePort(line, sError);
  if (!port) return std::nullopt;
  return std::vector<std::string>{std::move(*port)};
}

// Asks the question's lines on the terminal until the answer is yes or no;
// no answer at all counts as no.
bool AskYesNo(std::string_view question) {
  std::string_view rest = question;
  while (!rest.empty()) {
    const std::size_t end = rest.find(cQUESTION_LINE_BREAK);
    WriteStream(TStream::Err, std::string(rest.substr(0, end)) + "\n");
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + cQUESTION_LINE_BREAK.size());
  }
  for (;;) {
    WriteStream(TStream::Err, "Yes or No? [y/n] ");
    std::string answer;
    // A terminal that hung up reads as the end of the input.
    if (!std::getline(std::cin, answer)) {
      WriteStream(TStream::Err, "\n");
      return false;
    }
    answer = LowerAscii(answer);
    if (answer == "y" || answer == "yes") return true;
    if (answer == "n" || answer == "no") return false;
  }
}

// The record file of --record, opened before anything starts; false, with
// the message printed, when it cannot be written.
bool OpenRecord(const TCommandLine& line, std::unique_ptr<TRecordFile>& record) {
  if (line.sRecord.empty()) return true;
  std::string sError;
  record = TRecordFile::Open(line.sRecord, sError);
  if (record) return true;
  Fail("Cannot write the record file '" + line.sRecord + "': " + sError + "; nothing was started.");
  return false;
}

// Why a record file of that kind cannot be read: anything but a regular
// file may block (a FIFO without a writer) or never end (/dev/zero).
std::string NotRegularFileText(std::filesystem::file_type type) {
  using std::filesystem::file_type;
  const char* pKind = type == file_type::fifo        ? "a FIFO"
                      : type == file_type::character ? "a character device"
                      : type == file_type::block     ? "a block device"
                      : type == file_type::socket    ? "a socket"
                                                     : nullptr;
  return pKind != nullptr ? std::string("it is ") + pKind + ", not a regular file" : "it is not a regular file";
}

}  // namespace

// A port's line: its name, then its adapter where known.
std::string PortLine(const std::string& sPort, const std::optional<TUsbIdentity>& usb,
                     const std::optional<TAdapterLatency>& latency) {
  std::string sLine = Printable(sPort);
  if (!usb && !latency) return sLine;
  sLine += " ";
  // Appended piece by piece: GCC 12 at -O3 takes " " + std::string for a
  // copy that may overlap (-Wrestrict).
  const auto add = [&sLine](std::string_view sLabel, const std::string& sValue) {
    sLine += sLabel;
    sLine += sValue;
  };
  if (usb && !usb->sDriver.empty()) add(" ", Printable(usb->sDriver));
  if (usb) add(" ", Printable(usb->sId));
  if (usb && !usb->sSerial.empty()) add(" serial ", Printable(usb->sSerial));
  if (latency) add(" latency ", std::to_string(latency->nMs) + " ms");
  return sLine;
}

std::string PortJson(const std::string& sPort, const std::optional<TUsbIdentity>& usb,
                     const std::optional<TAdapterLatency>& latency) {
  const auto text = [](const std::string& sText) {
    return sText.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(sText));
  };
  QJsonObject object;
  object.insert(cKEY_PORT, QString::fromStdString(sPort));
  object.insert(cKEY_DRIVER, text(usb ? usb->sDriver : std::string{}));
  object.insert(cKEY_USB_ID, text(usb ? usb->sId : std::string{}));
  object.insert(cKEY_USB_SERIAL, text(usb ? usb->sSerial : std::string{}));
  object.insert(cKEY_LATENCY_MS,
                latency ? QJsonValue(static_cast<qint64>(latency->nMs)) : QJsonValue(QJsonValue::Null));
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

int RunPorts(const TCommandLine& line) {
  for (const std::string& port : ListedPorts()) {
    const auto usb = UsbIdentityOf(port, SysfsRoot());
    const auto latency = AdapterLatency(port);
    std::cout << (line.bJson ? PortJson(port, usb, latency) : PortLine(port, usb, latency)) << '\n';
  }
  return cEXIT_OK;
}

int RunFirmware(const TCommandLine& line) {
  if (!line.sFile.empty()) {
    if (!IsInternalMode()) return UsageError(InternalModeRefusal(Flag(TOption::File)), cCMD_FIRMWARE);
    // As "File version": the header only, and the file's row shown first.
    try {
      ReadFirmwareHeader(line.sFile);
    } catch (const EFileError& e) {
      return Fail(FileRefusal("Cannot read the header of", line.sFile, e.Reason()));
    } catch (const std::exception& e) {
      return Fail(FileRefusal("Cannot read the header of", line.sFile, e.what()));
    }
    SelectedFirmware = cFW_FILE;
  }
  std::cout << FirmwareTable(OverviewHeaders()) << PlaceholderNote(BuiltInSources());
  return cEXIT_OK;
}

int RunUpdate(const TCommandLine& line) {
  // From here on a closed pipe or terminal drops the output, not the run.
  KeepWritingWhenOutputGoes();
  const bool bInternal = IsInternalMode();
  const bool bFile = !line.sFile.empty();
  const std::optional<TOption> internalOnly = InternalOnlyOption(line);
  if (!bInternal && internalOnly) return UsageError(InternalModeRefusal(Flag(*internalOnly)), cCMD_UPDATE);
  AppMode = !bInternal ? cAPP_MODE_NORMAL : bFile ? cAPP_MODE_FILE : cAPP_MODE_INTERNAL;
  ClearsMemory = line.bClearsMemory;
  CheckClass = !line.bNoClassCheck;

  std::string sError;
  const std::optional<std::vector<std::string>> ports = UpdatePorts(line, sError);
  if (!ports) return UsageError(sError, cCMD_UPDATE);
  std::unique_ptr<TRecordFile> record;
  if (!OpenRecord(line, record)) return cEXIT_FAILED;

  const std::string_view question = bFile ? std::string_view() : UpdateQuestion(AppMode, ClearsMemory);
  if (!question.empty() && !line.bYes) {
    if (!IsTerminal(TStream::In))
      return UsageError("The update asks a question and there is no terminal to answer it; answer it with " +
                            Flag(TOption::Yes) + ".",
                        cCMD_UPDATE);
    if (!AskYesNo(question)) return cEXIT_FAILED;
  }

  if (!PrepareFirmware(line.sFile, &sError)) {
    const std::string sRefusal = FileRefusal("Cannot use", line.sFile, sError);
    if (line.bJson) WriteStream(TStream::Out, JsonResultLine(std::nullopt, cEXIT_FAILED, sRefusal) + "\n");
    return Fail(sRefusal);
  }

  if (IsBench(line)) return RunMultiUpdate(line, *ports, std::move(record));
  TUpdateCommand command(line, ports->front(), MaxRepeats(line, IsTerminal(TStream::In)));
  command.SetRecord(std::move(record), line.sFile);
  command.Start();
  return QCoreApplication::exec();
}

int RunStation(const TCommandLine& line) {
  // A station runs for days, often unwatched: a closed pipe or terminal
  // drops its output, never the station and the updates it runs.
  KeepWritingWhenOutputGoes();
  AppMode = IsInternalMode() ? cAPP_MODE_INTERNAL : cAPP_MODE_NORMAL;
  ClearsMemory = line.bClearsMemory;
  std::unique_ptr<TRecordFile> record;
  if (!OpenRecord(line, record)) return cEXIT_FAILED;
  const std::string_view question = UpdateQuestion(AppMode, ClearsMemory);
  if (!question.empty() && !line.bYes) {
    if (!IsTerminal(TStream::In))
      return UsageError("The station asks a question and there is no terminal to answer it; answer it with " +
                            Flag(TOption::Yes) + ".",
                        cCMD_STATION);
    if (!AskYesNo(question)) return cEXIT_FAILED;
  }
  return RunStationLoop(line, std::move(record));
}

int RunRecords(const TCommandLine& line) {
  const std::string& sFile = line.sRecordsFile;
  std::ifstream file;
  std::istream* pIn = &std::cin;
  if (sFile != cSTANDARD_INPUT) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(sFile, ec);
    if (std::filesystem::is_directory(status))
      return Fail("Cannot read the record file '" + sFile + "': it is a folder.");
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
      return Fail("Cannot read the record file '" + sFile + "': " + NotRegularFileText(status.type()) + ".");
    file.open(sFile, std::ios::binary);
    if (!file) {
      const int iError = errno;
      const bool bService = sFile == cSERVICE_RECORD_FILE && iError == ENOENT;
      return Fail("Cannot read the record file '" + sFile + "': " + std::strerror(iError) +
                  (bService ? "; the station service has recorded no update yet." : "."));
    }
    pIn = &file;
  }
  const TRecordSummary summary = SummariseRecords(*pIn, line.filter, line.nLastUpdates);
  WriteStream(TStream::Out, line.bJson ? SummaryJson(summary, sFile) : SummaryText(summary, sFile));
  return cEXIT_OK;
}

int RunCommandLine(const QStringList& args) {
  // Every text is written in UTF-8: port names, file names, the record.
  ShowOutputAsUtf8();
  // The port layer reads the adapters' latency timers from the same tree as
  // the port list.
  if (const char* pRoot = std::getenv(cSYSFS_ROOT_VARIABLE); pRoot != nullptr && *pRoot != '\0') SetSysfsRoot(pRoot);
  const TParsed parsed = ParseCommandLine(args);
  switch (parsed.kind) {
    case TParsed::TKind::Print: std::cout << parsed.sText; return cEXIT_OK;
    case TParsed::TKind::Usage: return UsageError(parsed.sText, parsed.sCommand);
    case TParsed::TKind::Run: break;
  }
  switch (parsed.line.command) {
    case TCommand::Ports: return RunPorts(parsed.line);
    case TCommand::Firmware: return RunFirmware(parsed.line);
    case TCommand::Update: return RunUpdate(parsed.line);
    case TCommand::Station: return RunStation(parsed.line);
    case TCommand::Records: return RunRecords(parsed.line);
  }
  return cEXIT_USAGE;
}

}  // namespace vortel::cli
