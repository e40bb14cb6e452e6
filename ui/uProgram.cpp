#include "ui/uProgram.h"

#include <QApplication>

#include <cstdlib>
#include <string>
#include <vector>

#include "link/uCommThread.h"
#include "ui/uInfo.h"
#include "ui/uMessage.h"
#include "ui/uProtocol.h"
#include "update/uSDCommThread.h"
#include "ui/uStdDialogs.h"

namespace vortel {

TProgram::TProgram(IDialogs& dialogs, TStartParams params)
    : FfrmMain(std::make_unique<TfrmMain>(dialogs, std::move(params))) {
  FfrmInfo = new TfrmInfo(*FfrmMain, dialogs);
  FfrmProtocol = new TfrmProtocol(*FfrmMain);
  FfrmMessage = new TfrmMessage(*FfrmMain, dialogs);
  FfrmMain->SetWindows(*FfrmInfo, *FfrmProtocol, *FfrmMessage);
}

TProgram::~TProgram() = default;

void TProgram::Show() { FfrmMain->show(); }

int RunProgram(int argc, char* argv[]) {
  QApplication app(argc, argv);
  CommThreadClass = &MakeCommThread<TSDCommThread>;

  // The arguments as given, 8-bit; Qt has taken out the ones it knows.
  std::vector<std::string> args(argv, argv + argc);
  TStdDialogs dialogs;
  TProgram program(dialogs, SystemStartParams(std::move(args)));
  program.Show();
  const int iResult = QApplication::exec();

  // Closed during a run: the worker goes on using the firmware catalogue
  // and the port, so the process ends here, before the program's objects
  // are torn down under it.
  if (program.frmMain().Running()) std::quick_exit(iResult);
  return iResult;
}

}  // namespace vortel
