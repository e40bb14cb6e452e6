/*
 * Binds child processes to the life of this one through a kill-on-close job object, and sends
 * Ctrl+Break to a process group. A job that could not be created or given its limit is kept as a
 * null handle, and every later Add then returns false.
 */
#include "cli/bench/uChildJob_win32.h"

namespace vortel::cli {
TChildJob::TChildJob() : FhJob(::CreateJobObjectW(nullptr, nullptr)) {
  if (FhJob == nullptr) return;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(FhJob, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    ::CloseHandle(FhJob);
    FhJob = nullptr;
  }
}

TChildJob::~TChildJob() {
  if (FhJob != nullptr) ::CloseHandle(FhJob);
}

bool TChildJob::Add(DWORD dwProcessId) {
  if (FhJob == nullptr) return false;
  // AssignProcessToJobObject needs these two rights on the process. The handle serves this call
  // only.
  const HANDLE hProcess = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, dwProcessId);
  if (hProcess == nullptr) return false;
  const bool bAdded = ::AssignProcessToJobObject(FhJob, hProcess) != FALSE;
  ::CloseHandle(hProcess);
  return bAdded;
}

bool EndWithThisProcess(DWORD dwProcessId) {
  // Never destroyed: the system closes it with the process.
  static auto* pJob = new TChildJob;
  return pJob->Add(dwProcessId);
}

bool InterruptProcessGroup(DWORD dwProcessId) {
  return ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, dwProcessId) != FALSE;
}

}  // namespace vortel::cli
