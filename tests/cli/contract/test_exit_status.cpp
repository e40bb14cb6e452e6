// The exit statuses: what a run's result becomes, and the help's tables.
#include <gtest/gtest.h>

#include "cli/contract/uExitStatus.h"
#include "link/uNotifications.h"

#include <string>

namespace vortel::cli {
namespace {

TEST(ExitStatus, OfARun) {
  EXPECT_EQ(ExitStatusOf(0, true), 0);
  // A worker that failed without a code of its own reports result 0.
  EXPECT_EQ(ExitStatusOf(cEX_FOREIGN, false), cEXIT_FAILED);
  for (const std::int32_t iCode :
       {cEX_PORT_NOT_READY, cEX_CANCELLED, cEX_NO_ANSWER, cEX_NO_UPDATE, cEX_WRONG_ANSWER, cEX_INFO_ONLY})
    EXPECT_EQ(ExitStatusOf(iCode, false), iCode);
  // Codes a shell reads otherwise, or that do not fit, are a plain failure.
  EXPECT_EQ(ExitStatusOf(130, false), cEXIT_FAILED);
  EXPECT_EQ(ExitStatusOf(300, false), cEXIT_FAILED);
  EXPECT_EQ(ExitStatusOf(-1, false), cEXIT_FAILED);
}

// The help's tables come from one table: each command lists its own
// statuses, a text's further lines under its first, the result codes with
// update only.
TEST(ExitStatus, HelpTables) {
  const std::string update = ExitStatusHelp(TExitHelp::Update);
  const std::string station = ExitStatusHelp(TExitHelp::Station);
  const std::string records = ExitStatusHelp(TExitHelp::Records);
  for (const std::string* pHelp : {&update, &station, &records}) {
    EXPECT_TRUE(pHelp->starts_with("Exit status:\n  0    ")) << *pHelp;
    EXPECT_NE(pHelp->find("\n  2    the command line cannot be used\n"), std::string::npos) << *pHelp;
  }
  EXPECT_NE(update.find("\n  3    update with several ports, station: an update did not complete (each\n"
                        "       port's own status is in the summary and the record)\n"),
            std::string::npos)
      << update;
  EXPECT_NE(update.find("\n  " + std::to_string(cEX_NO_ANSWER) + "   " + ExitStatusText(cEX_NO_ANSWER) + "\n"),
            std::string::npos)
      << update;
  EXPECT_LT(update.find("\n  45   "), update.find("\n  130  a second Ctrl+C")) << "the shell's statuses last";
  EXPECT_NE(station.find("\n  130  a second Ctrl+C"), std::string::npos) << station;
  EXPECT_EQ(station.find("result code"), std::string::npos) << station;
  EXPECT_EQ(records.find("\n  3 "), std::string::npos) << records;
  EXPECT_TRUE(records.ends_with("  1    the file cannot be read\n  2    the command line cannot be used\n"))
      << records;
}

}  // namespace
}  // namespace vortel::cli
