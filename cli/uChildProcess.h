// What the bench needs of the processes it starts for its updates, behind
// the platform seam.
#pragma once

#include <QtGlobal>

#include <string>

class QProcess;

namespace vortel::cli {

// Set before the start: the child gets a process group of its own, so that
// a Ctrl+C on the terminal reaches the bench alone (which passes it on),
// and it is killed when the bench ends, however that happens.
void PrepareChildProcess(QProcess& process);

// Passes a Ctrl+C on to the child: its run ends at its next frame.
void InterruptChild(qint64 pid);

// "SIGSEGV": the name of the signal that ended a child, for its text.
std::string SignalName(int iSignal);

}  // namespace vortel::cli
