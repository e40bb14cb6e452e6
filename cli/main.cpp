// vortel-fwupdate-cli: updates the SD controller of a data logger from the
// command line. See --help.
#include <QCoreApplication>

#include "uCliOptions.h"
#include "uCommThread.h"
#include "uCommands.h"
#include "uSDCommThread.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QString::fromLatin1(vortel::cli::cPROGRAM));
  QCoreApplication::setApplicationVersion(QStringLiteral(VORTEL_VERSION));
  vortel::CommThreadClass = &vortel::MakeCommThread<vortel::TSDCommThread>;
  return vortel::cli::RunCommandLine(QCoreApplication::arguments());
}
