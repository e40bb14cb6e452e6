// The child processes of a several-port update on Windows, without Qt: what
// uChildProcess_win32.cpp is built on, kept apart so that it is tested on
// its own.
#pragma once

#include "link/uWin32.h"

#include <string>

namespace vortel::cli {

// A job object whose processes end when it is closed, however its owner
// ends: the system closes the handle of a process that is gone.
class TChildJob {
 public:
  TChildJob();
  ~TChildJob();
  TChildJob(const TChildJob&) = delete;
  TChildJob& operator=(const TChildJob&) = delete;

  // Puts the process into the job; false when that failed.
  bool Add(DWORD dwProcessId);

 private:
  HANDLE FhJob;
};

// Puts the process into the job of this process's children, which is
// closed only when this process ends.
bool EndWithThisProcess(DWORD dwProcessId);

// Ctrl+Break to the process group that the process leads (it was started
// with CREATE_NEW_PROCESS_GROUP and shares this process's console); false
// when the event could not be sent.
bool InterruptProcessGroup(DWORD dwProcessId);

}  // namespace vortel::cli
