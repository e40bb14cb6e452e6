// The desktop program as a whole: its windows, created in the order main
// window, overview, report, message window, and its start from main().
#pragma once

#include <QIcon>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/uMain.h"

namespace vortel {

class IDialogs;
class TfrmInfo;
class TfrmMessage;
class TfrmProtocol;

class TProgram {
 public:
  // Creates the four windows; the main window reads internal mode, the
  // options and the port list from params. The program's worker class
  // (CommThreadClass) is chosen before.
  TProgram(IDialogs& dialogs, TStartParams params);
  ~TProgram();
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  // Shows the main window; the report window follows at the first idle
  // moment in the internal modes.
  void Show();

  TfrmMain& frmMain() { return *FfrmMain; }
  TfrmInfo& frmInfo() { return *FfrmInfo; }
  TfrmProtocol& frmProtocol() { return *FfrmProtocol; }
  TfrmMessage& frmMessage() { return *FfrmMessage; }

 private:
  std::unique_ptr<TfrmMain> FfrmMain;
  // Owned by the main window, which closes them with it.
  TfrmInfo* FfrmInfo = nullptr;
  TfrmProtocol* FfrmProtocol = nullptr;
  TfrmMessage* FfrmMessage = nullptr;
};

// The text that "--help" or "--version" (also "-h", "-v") anywhere among the
// arguments asks for, the first of them winning, or none. args[0] is the
// program itself.
std::optional<std::string> InfoRequest(const std::vector<std::string>& args);

// The program's window icon, in every size the program carries.
QIcon ProgramIcon();

// The program: the application object, the update worker as the worker
// class, the windows, then the event loop until the main window closes.
// "--help" and "--version" print their text and end before any of that, so
// that they need no display.
int RunProgram(int argc, char* argv[]);

}  // namespace vortel
