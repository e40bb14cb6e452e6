// The firmware file reader with the paths of a Windows user: drive letters
// and backslashes, spaces and letters beyond the ANSI code page, forward
// slashes, the \\?\ form and paths relative to the current folder; and the
// names of devices and pipes, which are refused without being read.
#include "link/uWin32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "firmware/uFWVersions.h"

namespace vortel {
namespace {

namespace fs = std::filesystem;

const std::string cEOF(cHEX_END_OF_FILE);
const std::string cFILE_TEXT =
    "bootloader=2\r\nbootloader version=1\r\nclass=26122\r\nversionH=2\r\nversionL=8\r\n"
    "platform=11\r\nprint=17\r\ndate=04.03.2020 08:43:34\r\n" +
    cEOF + "\r\n";

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// A folder whose name has a space, an umlaut and a check mark (which no
// ANSI code page has), with one firmware file in a subfolder.
class WindowsPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder = fs::path(::testing::TempDir()) /
              fs::path(u8"vortel Pr\u00FCfung \u2713 " + std::u8string(reinterpret_cast<const char8_t*>(
                                                             std::to_string(std::random_device{}()).c_str())));
    fs::create_directories(FFolder / "sub");
    FFile = FFolder / "sub" / "a.hex";
    std::ofstream(FFile, std::ios::binary) << cFILE_TEXT;
    FileLines.clear();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(FFolder, ignored);
    FileLines.clear();
    SelectedFirmware = cFW_NONE;
  }

  void ExpectLoads(const fs::path& path) const {
    std::string error;
    EXPECT_TRUE(LoadFirmwareFile(path, &error)) << Utf8(path) << ": " << error;
    EXPECT_EQ(FileLines, (TFileLines{cEOF})) << Utf8(path);
  }

  fs::path FFolder;
  fs::path FFile;
};

TEST_F(WindowsPaths, LoadsByEveryFormOfAPath) {
  const std::wstring native = FFile.wstring();
  ASSERT_EQ(native.substr(1, 2), L":\\") << "a drive letter path";
  ExpectLoads(FFile);
  ExpectLoads(fs::path(FFile.generic_wstring()));  // forward slashes
  ExpectLoads(fs::path(L"\\\\?\\" + native));
  ExpectLoads(fs::path(FFolder.wstring() + L"\\sub\\.\\..\\sub\\a.hex"));

  const fs::path before = fs::current_path();
  fs::current_path(FFolder);
  ExpectLoads(fs::path(L"sub\\a.hex"));
  fs::current_path(before);
}

// The error names the file as the user chose it, in UTF-8; the reason
// alone, which the front ends show under the file's name, does not.
TEST_F(WindowsPaths, TheErrorNamesTheFileInUtf8) {
  std::string error;
  EXPECT_FALSE(LoadFirmwareFile(FFolder / "missing.hex", &error));
  EXPECT_EQ(error, "the file does not exist");
  try {
    ReadFirmwareHeader(FFolder / "missing.hex");
    ADD_FAILURE() << "a missing file was read";
  } catch (const EFileError& e) {
    EXPECT_NE(std::string(e.what()).find("Pr\xC3\xBC"
                                         "fung \xE2\x9C\x93"),
              std::string::npos)
        << e.what();
  }
}

// A device or a pipe would read as an endless or empty stream, or wait for
// a writer: each is refused with a reason, at once.
TEST_F(WindowsPaths, DevicesAndPipesAreRefused) {
  const wchar_t cPIPE[] = L"\\\\.\\pipe\\vortel_fw_test_pipe";
  const HANDLE hPipe = ::CreateNamedPipeW(cPIPE, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                          nullptr);
  ASSERT_NE(hPipe, INVALID_HANDLE_VALUE) << ::GetLastError();
  for (const fs::path& device :
       {fs::path(L"NUL"), fs::path(L"CON"), fs::path(L"\\\\.\\NUL"), fs::path(cPIPE), FFolder / L"nul.hex"}) {
    std::string error;
    EXPECT_FALSE(LoadFirmwareFile(device, &error)) << Utf8(device);
    EXPECT_FALSE(error.empty()) << "refused without a reason";
    EXPECT_TRUE(FileLines.empty());
  }
  ::CloseHandle(hPipe);
}

}  // namespace
}  // namespace vortel
