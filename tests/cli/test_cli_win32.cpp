// The command line's Windows side where it has no Qt in it: the record
// file's append, the console (what is a terminal, Ctrl+C) and the job that
// ends the children of a several-port update with the bench.
#include "link/uWin32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/record/uAppendFile_win32.h"
#include "cli/bench/uChildJob_win32.h"
#include "cli/contract/uSignalName_win32.h"
#include "cli/console/uConsole_win32.h"
#include "cli/console/uTerminal.h"

namespace vortel::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Win32RecordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("vortel-record-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(FDir);
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(FDir, error);
  }

  std::string PathText(const fs::path& path) const {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
  }

  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path FDir;
};

// Two handles on one file, as two processes of a bench have: each line goes
// to the end of what is there, nothing is overwritten, and what the file
// held before stays.
TEST_F(Win32RecordFile, EveryLineGoesToTheEnd) {
  const fs::path file = FDir / "record.jsonl";
  std::ofstream(file, std::ios::binary) << "{\"earlier\":1}\n";
  std::string sError;
  const HANDLE hFirst = OpenForAppending(PathText(file), sError);
  const HANDLE hSecond = OpenForAppending(PathText(file), sError);
  ASSERT_NE(hFirst, INVALID_HANDLE_VALUE) << sError;
  ASSERT_NE(hSecond, INVALID_HANDLE_VALUE) << sError;
  EXPECT_TRUE(AppendWhole(hFirst, "{\"port\":\"COM3\"}\n", sError)) << sError;
  EXPECT_TRUE(AppendWhole(hSecond, "{\"port\":\"COM4\"}\n", sError)) << sError;
  EXPECT_TRUE(AppendWhole(hFirst, "{\"port\":\"COM5\"}\n", sError)) << sError;
  ::CloseHandle(hFirst);
  ::CloseHandle(hSecond);
  EXPECT_EQ(Contents(file), "{\"earlier\":1}\n{\"port\":\"COM3\"}\n{\"port\":\"COM4\"}\n{\"port\":\"COM5\"}\n");
}

// Lines appended at the same time through handles of their own, as by two
// programs that write one record, never mix or write over each other: each
// is in the file whole, once.
TEST_F(Win32RecordFile, LinesAppendedAtTheSameTimeStayWhole) {
  const fs::path file = FDir / "record.jsonl";
  constexpr int cWRITERS = 4;
  constexpr int cLINES = 300;
  // Lines of many lengths, so that a torn or mixed line shows.
  const auto LineOf = [](int iWriter, int i) {
    const char letter = static_cast<char>('a' + iWriter);
    return std::string(1, letter) + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), letter);
  };
  std::atomic<int> nReady{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < cWRITERS; ++w) {
    writers.emplace_back([&, w] {
      std::string sError;
      const HANDLE h = OpenForAppending(PathText(file), sError);
      ++nReady;
      // All at once: no writer done before the last has its handle.
      while (nReady < cWRITERS) std::this_thread::yield();
      if (h == INVALID_HANDLE_VALUE) return;
      for (int i = 0; i < cLINES; ++i) EXPECT_TRUE(AppendWhole(h, LineOf(w, i) + "\n", sError)) << sError;
      ::CloseHandle(h);
    });
  }
  for (auto& writer : writers) writer.join();
  std::vector<std::string> expected;
  for (int w = 0; w < cWRITERS; ++w)
    for (int i = 0; i < cLINES; ++i) expected.push_back(LineOf(w, i));
  std::istringstream lines(Contents(file));
  std::vector<std::string> seen;
  for (std::string line; std::getline(lines, line);) seen.push_back(line);
  std::sort(expected.begin(), expected.end());
  std::sort(seen.begin(), seen.end());
  std::vector<std::string> strange;
  std::set_difference(seen.begin(), seen.end(), expected.begin(), expected.end(), std::back_inserter(strange));
  std::vector<std::string> lost;
  std::set_difference(expected.begin(), expected.end(), seen.begin(), seen.end(), std::back_inserter(lost));
  EXPECT_EQ(seen.size(), expected.size());
  EXPECT_TRUE(strange.empty()) << strange.size() << " lines torn or mixed, such as '" << strange.front() << "'";
  EXPECT_TRUE(lost.empty()) << lost.size() << " lines lost, such as '" << lost.front() << "'";
}

// A record deleted or renamed (a log rotation) between two lines: the next
// line goes to a file of that name, made anew, not to the one that went;
// what the name leads to then is checked as at the start.
TEST_F(Win32RecordFile, LinesFollowTheName) {
  const fs::path file = FDir / "record.jsonl";
  const std::string sFile = PathText(file);
  std::string sError;
  ASSERT_TRUE(AppendToFile(sFile, "{1}\n", sError)) << sError;
  fs::rename(file, FDir / "record.jsonl.1");
  EXPECT_TRUE(AppendToFile(sFile, "{2}\n", sError)) << sError;
  EXPECT_TRUE(AppendToFile(sFile, "{3}\n", sError)) << sError;
  EXPECT_EQ(Contents(FDir / "record.jsonl.1"), "{1}\n");
  EXPECT_EQ(Contents(file), "{2}\n{3}\n");
  fs::remove(file);
  EXPECT_TRUE(AppendToFile(sFile, "{4}\n", sError)) << sError;
  EXPECT_EQ(Contents(file), "{4}\n");
  fs::remove(file);
  fs::create_directory(file);
  EXPECT_FALSE(AppendToFile(sFile, "{5}\n", sError));
  EXPECT_EQ(sError, "it is a folder");
}

// A new file is made; its name may be anything UTF-8 holds.
TEST_F(Win32RecordFile, MakesTheFileByItsUtf8Name) {
  const fs::path file = FDir / fs::path(u8"Pr\u00fcfstand \u6e2c\u8a66.jsonl");
  std::string sError;
  const HANDLE h = OpenForAppending(PathText(file), sError);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << sError;
  EXPECT_TRUE(AppendWhole(h, "{}\n", sError));
  ::CloseHandle(h);
  EXPECT_EQ(Contents(file), "{}\n");
}

// What is no file on a disk is refused with a reason, and nothing is made.
TEST_F(Win32RecordFile, WhatIsNoFileIsRefused) {
  struct TCase {
    std::string sPath;
    std::string sReason;  // empty: the system's own text
  };
  const TCase cases[] = {
      {"", "no file name given"},
      {PathText(FDir), "it is a folder"},
      {"NUL", "it is not a regular file"},
      {PathText(FDir / "no such folder" / "record.jsonl"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sPath);
    std::string sError;
    EXPECT_EQ(OpenForAppending(c.sPath, sError), INVALID_HANDLE_VALUE);
    if (c.sReason.empty()) {
      EXPECT_FALSE(sError.empty());
    } else {
      EXPECT_EQ(sError, c.sReason);
    }
  }
  EXPECT_TRUE(fs::is_empty(FDir));
}

// A pipe, a file or the NUL device is no terminal, for input as for output,
// and has no width.
TEST(Win32Console, PipesFilesAndDevicesAreNoTerminal) {
  HANDLE hRead = nullptr;
  HANDLE hWrite = nullptr;
  ASSERT_TRUE(::CreatePipe(&hRead, &hWrite, nullptr, 0));
  const HANDLE hNul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(hNul, INVALID_HANDLE_VALUE);
  const fs::path file = fs::temp_directory_path() / ("vortel-console-" + std::to_string(::GetCurrentProcessId()));
  const HANDLE hFile = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
  const DWORD stdHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  const TStream streams[] = {TStream::In, TStream::Out, TStream::Err};
  for (const HANDLE h : {hRead, hWrite, hNul, hFile}) {
    for (std::size_t i = 0; i < 3; ++i) {
      const HANDLE hSaved = ::GetStdHandle(stdHandles[i]);
      ::SetStdHandle(stdHandles[i], h);
      EXPECT_FALSE(IsTerminal(streams[i])) << "stream " << i;
      EXPECT_EQ(TerminalColumns(streams[i]), 0u) << "stream " << i;
      ::SetStdHandle(stdHandles[i], hSaved);
    }
  }
  for (const HANDLE h : {hRead, hWrite, hNul, hFile}) ::CloseHandle(h);
}

// The console's Ctrl+C reaches the watch, on the system's thread for it.
// (Wine gives a console that takes control events but has no mode, so the
// terminal's width and escape sequences cannot be seen here.)
TEST(Win32Console, CtrlCReachesTheWatch) {
  // A console of its own, so that the event reaches this process alone.
  ::FreeConsole();
  ASSERT_TRUE(::AllocConsole()) << ::GetLastError();
  std::atomic<int> nCalls{0};
  std::atomic<bool> bInterrupt{false};
  TConsoleInterrupts watch([&](TStopRequest request) {
    bInterrupt = request == TStopRequest::Interrupt;
    ++nCalls;
  });
  ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  for (int i = 0; i < 200 && nCalls == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(nCalls, 1);
  EXPECT_TRUE(bInterrupt);
}

// The second Ctrl+C ends the process at once, with the status of an
// interrupted program.
TEST(Win32ConsoleDeathTest, SecondCtrlCEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::FreeConsole();
        ::AllocConsole();
        TConsoleInterrupts watch([](TStopRequest) {});
        ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        std::this_thread::sleep_for(300ms);
        ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        std::this_thread::sleep_for(5s);
        std::exit(0);
      },
      ::testing::ExitedWithCode(cEXIT_INTERRUPTED), "");
}

// A process in the children's job ends when the job is closed; until then
// it runs.
TEST(Win32ChildJob, ChildrenEndWithTheJob) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE hRead = nullptr;
  HANDLE hWrite = nullptr;
  ASSERT_TRUE(::CreatePipe(&hRead, &hWrite, &inherit, 0));
  ::SetHandleInformation(hWrite, HANDLE_FLAG_INHERIT, 0);
  // find.exe reads its input until it ends, which the test holds open.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = hRead;
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  wchar_t command[] = L"find.exe \"never\"";
  ASSERT_TRUE(::CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                               &startup, &child))
      << ::GetLastError();
  ::CloseHandle(hRead);
  {
    TChildJob job;
    ASSERT_TRUE(job.Add(child.dwProcessId));
    EXPECT_EQ(::WaitForSingleObject(child.hProcess, 300), static_cast<DWORD>(WAIT_TIMEOUT));
  }
  EXPECT_EQ(::WaitForSingleObject(child.hProcess, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  ::CloseHandle(hWrite);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
}

// How the bench names a child that crashed.
TEST(Win32ChildJob, CrashesAreNamedByTheirException) {
  EXPECT_EQ(ExceptionName(0xC0000005), "exception 0xC0000005 (access violation)");
  EXPECT_EQ(ExceptionName(0xE0434352), "exception 0xE0434352");
}

}  // namespace
}  // namespace vortel::cli
