#include "frontend/uOptions.h"

#include <QSettings>

#include <algorithm>

#include "link/uAscii.h"
#include "update/uSDCommThread.h"

namespace vortel {

int AppMode = cAPP_MODE_NORMAL;
bool ClearsMemory = false;

std::int32_t ServiceCode() { return VORTEL_SERVICE_CODE; }

namespace {

constexpr std::size_t cMAX_OPTION_VALUE = 1000;

bool HoldsServiceCode(const QSettings& settings) {
  const QVariant value = settings.value(QStringLiteral("intern"));
  bool bNumber = false;
  const int iValue = value.toInt(&bNumber);
  // A value that is no integer counts as normal mode.
  return value.isValid() && bNumber && iValue == ServiceCode();
}

}  // namespace

bool IsInternalMode() {
  const std::filesystem::path file = InternalModeSettingsFile();
  if (file.empty()) {
    return HoldsServiceCode(
        QSettings(QString::fromLatin1(cSETTINGS_ORGANIZATION), QString::fromLatin1(cSETTINGS_APPLICATION)));
  }
  // QSettings reads its file as soon as it is made, so the file is looked at
  // first; only the user's own file is read, as the registry's user hive is.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return false;
  return HoldsServiceCode(QSettings(QString::fromStdString(file.string()), QSettings::NativeFormat));
}

std::string GetOption(const std::vector<std::string>& args, std::string_view key, std::string_view sDefault) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() <= key.size()) continue;
    if (StartsWithIgnoringCase(arg, key)) return arg.substr(key.size(), cMAX_OPTION_VALUE);
  }
  return std::string(sDefault);
}

void ReadStartOptions(bool bInternal, const std::vector<std::string>& args) {
  if (bInternal && GetOption(args, "cc:", "") == "-") CheckClass = false;
  const std::string sMemory = GetOption(args, "mf:", "");
  if (sMemory == "+") ClearsMemory = true;
  if (sMemory == "-") ClearsMemory = false;
  if (bInternal) {
    AppMode = cAPP_MODE_INTERNAL;
    if (GetOption(args, "f:", "-") == "+") AppMode = cAPP_MODE_FILE;
  }
}

}  // namespace vortel
