#include "platform/ProgramSettings.h"

#include <QSettings>
#include <QString>

#include "platform/Folders.h"

namespace platform {

std::string ProgramSettingsPath() { return AppConfigFolder() + "/pictavo.ini"; }

int64_t ProgramSettingInt(const std::string& key, int64_t fallback) {
    const QSettings settings(QString::fromStdString(ProgramSettingsPath()), QSettings::IniFormat);
    bool ok = false;
    const qlonglong v = settings.value(QString::fromStdString(key)).toLongLong(&ok);
    return ok ? int64_t(v) : fallback;
}

} // namespace platform
