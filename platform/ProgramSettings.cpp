/*
 * Reads and writes single values of one INI file. Each call opens its own QSettings on the same
 * path, so no settings object is kept here between calls.
 */
#include "platform/ProgramSettings.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include "model/FileUtil.h"

namespace platform {

std::string ProgramSettingsPath() { return ::AppConfigFolder() + "/pictavo.ini"; }

int64_t ProgramSettingInt(const std::string& key, int64_t fallback) {
    const QSettings settings(QString::fromStdString(ProgramSettingsPath()), QSettings::IniFormat);
    bool ok = false;
    // ok turns false for a missing key as well as for text such as "12x", so both give the
    // fallback.
    const qlonglong v = settings.value(QString::fromStdString(key)).toLongLong(&ok);
    return ok ? int64_t(v) : fallback;
}

std::string ProgramSettingText(const std::string& key, const std::string& fallback) {
    const QSettings settings(QString::fromStdString(ProgramSettingsPath()), QSettings::IniFormat);
    const QVariant v = settings.value(QString::fromStdString(key));
    // A key stored with an empty value is still valid and gives "", not the fallback.
    return v.isValid() ? v.toString().toStdString() : fallback;
}

bool SetProgramSettingText(const std::string& key, const std::string& value) {
    QSettings settings(QString::fromStdString(ProgramSettingsPath()), QSettings::IniFormat);
    settings.setValue(QString::fromStdString(key), QString::fromStdString(value));
    // setValue only changes memory; sync writes the file, so status is read after it.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace platform
