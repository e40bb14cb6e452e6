#include "cli/bench/uChildJob_win32.h"

#include <cstdio>

namespace vortel::cli {
namespace {

struct TException {
  DWORD dwCode;
  const char* pName;
};

constexpr TException cEXCEPTIONS[] = {
    {0xC0000005, "access violation"},
    {0xC000001D, "illegal instruction"},
    {0xC0000094, "integer division by zero"},
    {0xC00000FD, "stack overflow"},
    {0xC000013A, "Ctrl+C"},
    {0xC0000409, "fail fast"},
};

}  // namespace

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

std::string ExceptionName(DWORD dwCode) {
  char text[64];
  std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(dwCode));
  for (const auto& exception : cEXCEPTIONS)
    if (exception.dwCode == dwCode) return std::string(text) + " (" + exception.pName + ")";
  return text;
}

}  // namespace vortel::cli
