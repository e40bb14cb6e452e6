// The fixed texts of the desktop program's windows, named once.
#pragma once

#include <QString>

#include <string_view>

namespace vortel {

inline const QString cAPPLICATION_TITLE = QStringLiteral("VORTEL Firmware Update");
inline const QString cINFO_MENU_CAPTION = QStringLiteral("Info v2020-03-04");

// A text of the core (UTF-8) for Qt.
inline QString QtText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The status text at start-up when the update clears the logger's memory.
inline const QString cSTATUS_CLEARS_MEMORY = QStringLiteral("F");

}  // namespace vortel
