#include "ui/uProgram.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "link/uCommThread.h"
#include "ui/uInfo.h"
#include "ui/uMessage.h"
#include "ui/uProtocol.h"
#include "update/uSDCommThread.h"
#include "ui/uStdDialogs.h"

namespace vortel {
namespace {

constexpr const char* cPROGRAM = "vortel-fwupdate";
// Where the resources hold the icon's sizes, one PNG each.
const QString cICON_FOLDER = QStringLiteral(":/icons");

std::string HelpText() {
  return std::string("Usage: ") + cPROGRAM +
         " [cc:-] [mf:+|mf:-] [f:+]\n"
         "Updates the firmware of a data logger's SD controller over a serial port:\n"
         "pick the port, press \"Update\", answer the question and follow the progress.\n"
         "\n"
         "Options:\n"
         "  mf:+           the update clears the logger's measurements: \"Update\" asks\n"
         "                 whether they may be cleared (mf:- is the default)\n"
         "  cc:-           accept an image whatever device class it is made for\n"
         "                 (internal mode)\n"
         "  f:+            offer \"File\" and \"Info > File version\" for firmware files\n"
         "                 (internal mode)\n"
         "  -h, --help     show this help and exit\n"
         "  -v, --version  show the program's version and exit\n"
         "\n"
         "Keys ignore case (CC:- acts as cc:-); other values and arguments change\n"
         "nothing. Options marked (internal mode) act only in internal (service)\n"
         "mode, which is on when the current user's setting \"intern\" of\n"
         "Tervolin/Kvo holds the service code this program was built with (on Linux\n"
         "in ~/.config/Tervolin/Kvo.conf, section [General]); otherwise they are\n"
         "ignored. Qt's own options, such as -platform, are taken as well.\n"
         "\n"
         "Exit status:\n"
         "  0    the main window was closed; the outcome of each update is shown in\n"
         "       the program's windows\n";
}

}  // namespace

std::optional<std::string> InfoRequest(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") return HelpText();
    if (arg == "--version" || arg == "-v") return std::string(cPROGRAM) + " " + VORTEL_VERSION + "\n";
  }
  return std::nullopt;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (const QFileInfo& file : QDir(cICON_FOLDER).entryInfoList(QDir::Files)) icon.addFile(file.filePath());
  return icon;
}

TProgram::TProgram(IDialogs& dialogs, TStartParams params)
    : FfrmMain(std::make_unique<TfrmMain>(dialogs, std::move(params))) {
  FfrmInfo = new TfrmInfo(*FfrmMain, dialogs);
  FfrmProtocol = new TfrmProtocol(*FfrmMain, dialogs);
  FfrmMessage = new TfrmMessage(*FfrmMain, dialogs);
  FfrmMain->SetWindows(*FfrmInfo, *FfrmProtocol, *FfrmMessage);
}

TProgram::~TProgram() = default;

void TProgram::Show() { FfrmMain->show(); }

int RunProgram(int argc, char* argv[]) {
  if (const auto text = InfoRequest(std::vector<std::string>(argv, argv + argc))) {
    std::cout << *text << std::flush;
    return std::cout ? EXIT_SUCCESS : EXIT_FAILURE;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral(VORTEL_VERSION));
  // Desktops find the entry, and with it the icon, by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral(VORTEL_APP_ID));
  QApplication::setWindowIcon(ProgramIcon());
  CommThreadClass = &MakeCommThread<TSDCommThread>;

  // The arguments as given, 8-bit; Qt has taken out the ones it knows.
  std::vector<std::string> args(argv, argv + argc);
  TStdDialogs dialogs;
  TProgram program(dialogs, SystemStartParams(std::move(args)));
  program.Show();
  const int iResult = QApplication::exec();

  // Closed during a run: the worker goes on using the firmware catalogue
  // and the port, so the process ends here, before the program's objects
  // are torn down under it. (std::_Exit runs no destructors and no exit
  // handlers; unlike std::quick_exit, every C++ library has it, MinGW-w64's
  // too.)
  if (program.frmMain().Running()) std::_Exit(iResult);
  return iResult;
}

}  // namespace vortel
