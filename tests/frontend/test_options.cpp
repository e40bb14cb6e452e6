// Internal mode, the program's options and the question before "Update".
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "support/fifo_watch.h"
#include "frontend/uOptions.h"
#include "frontend/uQuestions.h"
#include "update/uSDCommThread.h"

namespace vortel::test {
namespace {

using TArgs = std::vector<std::string>;

// One call of GetOption: the parameters, the key looked for, the default for no match and the
// value expected back.
struct TOptionCase {
  const char* name;
  TArgs args;  // after the program itself
  const char* key;
  const char* sDefault;
  std::string expected;
};
// Prints just the name; one row holds a parameter of 1500 characters.
void PrintTo(const TOptionCase& c, std::ostream* os) { *os << c.name; }

// Empty because GetOption gets all it needs as arguments and there is no state to reset; TEST_P
// still needs a class of its own.
class GetOptionTest : public ::testing::TestWithParam<TOptionCase> {};

TEST_P(GetOptionTest, Value) {
  TArgs args = GetParam().args;
  // GetOption skips the first element as the program's name, so without this the first parameter
  // of each row would be lost.
  args.insert(args.begin(), "program");
  EXPECT_EQ(GetOption(args, GetParam().key, GetParam().sDefault), GetParam().expected);
}

// A match needs the key at the start and at least one character after it: "f:" alone gives the
// default, and "file:+" does not begin with "f:". The search goes on past parameters that do not
// match and stops at the first that does. The row names become test names, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Options, GetOptionTest,
    ::testing::Values(
        TOptionCase{"KeyIgnoresCase", {"CC:-"}, "cc:", "", "-"},
        TOptionCase{"ValueKeptAsIs", {"cc:--"}, "cc:", "", "--"},
        TOptionCase{"KeyAloneIsNoMatch", {"f:"}, "f:", "-", "-"},
        TOptionCase{"FirstMatchWins", {"mf:+", "mf:-"}, "mf:", "", "+"},
        TOptionCase{"OtherParametersSkipped", {"x", "cc:", "f:+"}, "f:", "-", "+"},
        TOptionCase{"NoMatch", {"file:+"}, "f:", "-", "-"},
        TOptionCase{"ValueCutTo1000", {"f:" + std::string(1500, 'v')}, "f:", "-", std::string(1000, 'v')}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(GetOption, TheProgramItselfIsNoParameter) {
  // The only element would match the key if it were not in the program's place.
  EXPECT_EQ(GetOption({"cc:-"}, "cc:", "d"), "d");
  EXPECT_EQ(GetOption({}, "cc:", "d"), "d");
}

// The parameters of one start and the three global settings expected after it. Whether internal
// mode is on is passed in, so no stored settings are involved.
struct TStartCase {
  const char* name;
  bool bInternal;
  TArgs args;
  int iAppMode;
  bool bClearsMemory;
  bool bCheckClass;
};
void PrintTo(const TStartCase& c, std::ostream* os) { *os << c.name; }

class StartOptionsTest : public ::testing::TestWithParam<TStartCase> {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // The settings are globals that outlive a test. Resetting before each row keeps an earlier row's
  // value from passing for this one's; resetting afterwards gives other tests the class check
  // back.
  static void Reset() {
    AppMode = cAPP_MODE_NORMAL;
    ClearsMemory = false;
    CheckClass = true;
  }
};

TEST_P(StartOptionsTest, Settings) {
  const TStartCase& c = GetParam();
  TArgs args = c.args;
  args.insert(args.begin(), "program");
  // Returns nothing to check; its results are the globals compared below.
  ReadStartOptions(c.bInternal, args);
  EXPECT_EQ(AppMode, c.iAppMode);
  EXPECT_EQ(ClearsMemory, c.bClearsMemory);
  EXPECT_EQ(CheckClass.load(), c.bCheckClass);
}

// "cc:" and "f:" count only in internal mode, "mf:" in both. The class check goes off for exactly
// "-", so "cc:--" leaves it on, and "f:+" turns internal mode into file mode.
INSTANTIATE_TEST_SUITE_P(
    Options, StartOptionsTest,
    ::testing::Values(TStartCase{"NormalNothing", false, {}, cAPP_MODE_NORMAL, false, true},
                      TStartCase{"InternalNothing", true, {}, cAPP_MODE_INTERNAL, false, true},
                      TStartCase{"ClassCheckOffInInternalMode", true, {"CC:-"}, cAPP_MODE_INTERNAL, false, false},
                      TStartCase{"ClassCheckIgnoredInNormalMode", false, {"cc:-"}, cAPP_MODE_NORMAL, false, true},
                      TStartCase{"ClassCheckOtherValue", true, {"cc:--"}, cAPP_MODE_INTERNAL, false, true},
                      TStartCase{"ClassCheckNoValue", true, {"cc:"}, cAPP_MODE_INTERNAL, false, true},
                      TStartCase{"FileModeInInternalMode", true, {"f:+"}, cAPP_MODE_FILE, false, true},
                      TStartCase{"FileModeIgnoredInNormalMode", false, {"f:+"}, cAPP_MODE_NORMAL, false, true},
                      TStartCase{"FileModeKeyAlone", true, {"f:"}, cAPP_MODE_INTERNAL, false, true},
                      TStartCase{"ClearsMemoryInNormalMode", false, {"mf:+"}, cAPP_MODE_NORMAL, true, true},
                      TStartCase{"ClearsMemoryFirstWins", false, {"mf:+", "mf:-"}, cAPP_MODE_NORMAL, true, true},
                      TStartCase{"ClearsMemoryOff", true, {"MF:-"}, cAPP_MODE_INTERNAL, false, true},
                      TStartCase{"AllTogether", true, {"f:+", "mf:+", "cc:-"}, cAPP_MODE_FILE, true, false}),
    [](const auto& param) { return std::string(param.param.name); });

// The warning about clearing comes first and in each mode. Without it only normal mode asks, and
// an empty text means there is no question to put.
TEST(UpdateQuestion, ByModeAndClearsMemory) {
  for (const int iMode : {cAPP_MODE_NORMAL, cAPP_MODE_INTERNAL, cAPP_MODE_FILE})
    EXPECT_EQ(UpdateQuestion(iMode, true), cQUESTION_CLEARS_MEMORY) << iMode;
  EXPECT_EQ(UpdateQuestion(cAPP_MODE_NORMAL, false),
            "Do you save your measurements ?\r\nDo you really continue without saving ?");
  EXPECT_TRUE(UpdateQuestion(cAPP_MODE_INTERNAL, false).empty());
  EXPECT_TRUE(UpdateQuestion(cAPP_MODE_FILE, false).empty());
  // The loop compares with the constant itself, so its wording is pinned here.
  EXPECT_EQ(cQUESTION_CLEARS_MEMORY, "This update clears all measurements!\r\nDo you really continue ?");
}

// The settings of internal mode, kept in a temporary folder: the user's
// own settings are never read or written.
class InternalModeTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of this class, as the folder has to be in place before any
  // settings are opened.
  static void SetUpTestSuite() {
    FDir = new QTemporaryDir;
    ASSERT_TRUE(FDir->isValid());
    // Before the first QSettings of this process, which fixes its folders.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir->path()));
  }
  static void TearDownTestSuite() {
    // Deleting the object also removes the folder and what the tests left in it.
    delete FDir;
    FDir = nullptr;
  }
  void SetUp() override {
    // Windows keeps these settings in the registry (uOptions_win32.cpp).
    if (InternalModeSettingsFile().empty()) GTEST_SKIP() << "the settings are no file on this system";
    // Ends the test before anything is written if the settings file lies outside the temporary
    // folder.
    ASSERT_TRUE(File().startsWith(FDir->path())) << File().toStdString();
    // Creates the folder around the file, not the file: some tests put a FIFO, a folder or a link
    // in its place.
    QDir().mkpath(QFileInfo(File()).path());
  }
  void TearDown() override {
    // Removes a file or a link, and of a link not its target; a folder is left to the next line.
    // The call that does not fit simply fails.
    QFile::remove(File());
    QDir().rmdir(File());
  }

  static QString File() { return QString::fromStdString(InternalModeSettingsFile().string()); }
  // QSettings cannot be copied; returning it works because the object is built directly in the
  // caller.
  static QSettings Settings() { return QSettings(QStringLiteral("Tervolin"), QStringLiteral("Kvo")); }
  // No value removes the key, whereas an empty QString is stored, which keeps "missing" and
  // "empty" apart.
  static void Store(const std::optional<QVariant>& value) {
    QSettings settings(QStringLiteral("Tervolin"), QStringLiteral("Kvo"));
    if (value) {
      settings.setValue(QStringLiteral("intern"), *value);
    } else {
      settings.remove(QStringLiteral("intern"));
    }
    // Puts the change into the file before IsInternalMode looks there.
    settings.sync();
  }

  static QTemporaryDir* FDir;
};
QTemporaryDir* InternalModeTest::FDir = nullptr;

// The file looked at first is the one QSettings itself keeps the value in.
TEST_F(InternalModeTest, TheFileIsTheOneOfQSettings) { EXPECT_EQ(File(), Settings().fileName()); }

TEST_F(InternalModeTest, OnlyTheServiceCodeSwitchesItOn) {
  EXPECT_GE(ServiceCode(), 0);
  EXPECT_LE(ServiceCode(), 9999);

  Store(std::nullopt);
  EXPECT_FALSE(IsInternalMode()) << "missing";
  Store(ServiceCode());
  EXPECT_TRUE(IsInternalMode()) << "the service code";
  Store(QString::number(ServiceCode()));
  EXPECT_TRUE(IsInternalMode()) << "the service code as text";
  // Stays within four digits and always differs from the code: 9999 becomes 0.
  Store((ServiceCode() + 1) % 10000);
  EXPECT_FALSE(IsInternalMode()) << "another number";
  // Text that is no number converts to 0 in Qt, and 0 lies in the range allowed for the code, so
  // the failed conversion itself must count.
  Store(QStringLiteral("intern"));
  EXPECT_FALSE(IsInternalMode()) << "not a number";
  Store(QString());
  EXPECT_FALSE(IsInternalMode()) << "empty";
}

// A FIFO would keep QSettings waiting for a writer for ever, a folder or a
// device is no settings file: each means normal mode, without opening it.
TEST_F(InternalModeTest, AnythingButARegularFileIsNotRead) {
  {
    // Lives in a block of its own so that the path is free again for the folder made next.
    const TFifoWatch fifo(InternalModeSettingsFile());
    ASSERT_TRUE(fifo.Created());
    EXPECT_FALSE(IsInternalMode());
    EXPECT_FALSE(fifo.ReaderSeen()) << "the FIFO was opened";
  }
  ASSERT_TRUE(QDir().mkdir(File()));
  EXPECT_FALSE(IsInternalMode()) << "a folder";
  // The link below can only be created if nothing is left at its path.
  QDir().rmdir(File());

  // A link to a regular file is followed.
  const QString sTarget = FDir->filePath(QStringLiteral("elsewhere.conf"));
  {
    // The block makes QSettings write the target file, on destruction, before it is read through
    // the link.
    QSettings target(sTarget, QSettings::NativeFormat);
    target.setValue(QStringLiteral("intern"), ServiceCode());
  }
  ASSERT_TRUE(QFile::link(sTarget, File()));
  EXPECT_TRUE(IsInternalMode());
}

TEST_F(InternalModeTest, ReadingCreatesNothing) {
  const QString sFile = Settings().fileName();
  // Starts from a missing file, so that one found at the end can only come from the call between.
  QFile::remove(sFile);
  EXPECT_FALSE(IsInternalMode());
  EXPECT_FALSE(QFile::exists(sFile));
}

}  // namespace
}  // namespace vortel::test
