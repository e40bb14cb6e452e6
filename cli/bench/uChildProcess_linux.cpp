#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX kill and the signal numbers
#include <sys/prctl.h>
#include <unistd.h>

#include <QProcess>

#include "cli/bench/uChildProcess.h"
#include "cli/console/uTerminal.h"
#include "cli/contract/uExitStatus.h"

namespace vortel::cli {

void PrepareChildProcess(QProcess& process) {
  const pid_t parent = ::getpid();
  process.setChildProcessModifier([parent] {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    HoldBackStopRequests();
    // The bench may have ended between the fork and the line above.
    if (::getppid() != parent) ::_exit(cEXIT_FAILED);
  });
}

void StopChild(qint64 pid) {
  if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
}

}  // namespace vortel::cli
