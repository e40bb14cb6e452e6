// What the bench needs of the processes it starts for its updates, behind
// the platform seam.
#pragma once

#include <QtGlobal>

class QProcess;

namespace vortel::cli {

// Set before the start: the child gets a process group of its own, so that
// a Ctrl+C on the terminal reaches the bench alone (which passes it on),
// it is killed when the bench ends, however that happens, and a request to
// stop that reaches it before it watches for one waits for its watch
// (HoldBackStopRequests).
void PrepareChildProcess(QProcess& process);

// Passes a request to stop on to the child, as a request to terminate: its
// run ends at its next frame, with its result. Asked again, it changes
// nothing; it never ends the child at once.
void StopChild(qint64 pid);

}  // namespace vortel::cli
