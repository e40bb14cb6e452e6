// vortel-fwupdate-cli: updates the SD controller of a data logger from the
// command line. See --help.
#include <QCoreApplication>

#include "cli/uCliOptions.h"
#include "link/uCommThread.h"
#include "cli/uCommands.h"
#include "update/uSDCommThread.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QString::fromLatin1(vortel::cli::cPROGRAM));
  QCoreApplication::setApplicationVersion(QStringLiteral(VORTEL_VERSION));
  vortel::CommThreadClass = &vortel::MakeCommThread<vortel::TSDCommThread>;
  return vortel::cli::RunCommandLine(QCoreApplication::arguments());
}
