#include <QStandardPaths>
#include <QString>

#include "frontend/uOptions.h"

namespace vortel {

// Where QSettings keeps a user's settings here: the generic configuration
// folder (XDG_CONFIG_HOME, else ~/.config), organisation/application.conf.
std::filesystem::path InternalModeSettingsFile() {
  const QString sFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (sFolder.isEmpty()) return {};
  const QString sFile = QStringLiteral("%1/%2/%3.conf")
                            .arg(sFolder, QString::fromLatin1(cSETTINGS_ORGANIZATION),
                                 QString::fromLatin1(cSETTINGS_APPLICATION));
  return {sFile.toStdString()};
}

}  // namespace vortel
