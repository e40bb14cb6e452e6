// The processes of a several-port update on Windows. Each child gets a
// process group of its own, so that a Ctrl+C typed in the console reaches
// the bench alone (a new group ignores Ctrl+C), and the bench passes it on
// as Ctrl+Break to that group, which the child takes as its interrupt
// (cli/uTerminal_win32.cpp). Every child is put into a job that ends its
// processes when the bench ends, however that happens.
#include "link/uWin32.h"

#include <QProcess>

#include "cli/uChildJob_win32.h"
#include "cli/uChildProcess.h"

namespace vortel::cli {

void PrepareChildProcess(QProcess& process) {
  process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* pArgs) {
    pArgs->flags |= CREATE_NEW_PROCESS_GROUP;
  });
  QObject::connect(&process, &QProcess::started, &process, [&process] {
    EndWithThisProcess(static_cast<DWORD>(process.processId()));
  });
}

void InterruptChild(qint64 pid) {
  if (pid > 0) InterruptProcessGroup(static_cast<DWORD>(pid));
}

// On Windows a process that crashed ends with the exception's code.
std::string SignalName(int iSignal) { return ExceptionName(static_cast<DWORD>(iSignal)); }

}  // namespace vortel::cli
