// The processes of a several-port update on Windows. Each child gets a
// process group of its own, so that a Ctrl+C typed in the console reaches
// the bench alone (a new group ignores Ctrl+C), and the bench passes it on
// as Ctrl+Break to that group, which the child takes as a request to
// terminate (cli/uTerminal_win32.cpp), held back until it watches for it.
// Every child is put into a job that ends its processes when the bench
// ends, however that happens.
#include "link/uWin32.h"

#include <QProcess>
#include <QProcessEnvironment>

#include "cli/bench/uChildJob_win32.h"
#include "cli/bench/uChildProcess.h"
#include "cli/console/uConsole_win32.h"

namespace vortel::cli {

void PrepareChildProcess(QProcess& process) {
  QProcessEnvironment environment = process.processEnvironment();
  if (environment.isEmpty()) environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(cHOLD_STOP_REQUESTS_VARIABLE), QStringLiteral("1"));
  process.setProcessEnvironment(environment);
  process.setCreateProcessArgumentsModifier(
      [](QProcess::CreateProcessArguments* pArgs) { pArgs->flags |= CREATE_NEW_PROCESS_GROUP; });
  QObject::connect(&process, &QProcess::started, &process,
                   [&process] { EndWithThisProcess(static_cast<DWORD>(process.processId())); });
}

void StopChild(qint64 pid) {
  if (pid > 0) InterruptProcessGroup(static_cast<DWORD>(pid));
}

}  // namespace vortel::cli
