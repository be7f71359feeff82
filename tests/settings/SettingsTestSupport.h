// Helpers of the settings tests: a temporary settings folder, loads through the export, file views.
#pragma once
#include <QSettings>
#include <QString>
#include <filesystem>
#include <string>

#include "tests/support/TestSupport.h"

namespace settingstest {

// A temporary folder to load "Vantorix.ini" from.
class SettingsFolder {
  public:
    const std::filesystem::path& path() const { return m_dir.path(); }
    std::filesystem::path iniPath() const { return path() / "Vantorix.ini"; }
    QString folder() const { return QString::fromStdString(path().string()); }
    std::wstring wideFolder() const { return path().wstring(); }

    void writeIni(const std::string& text) const { testsupport::writeFile(iniPath(), text); }
    std::string iniText() const { return testsupport::readFile(iniPath()); }

    // An independent view of the file, opened afresh.
    QSettings* open() const {
        return new QSettings(QString::fromStdString(iniPath().string()), QSettings::IniFormat);
    }

  private:
    testsupport::TempDir m_dir;
};

// The plugin's log as the static library writes it (beside the test program),
// from the given offset on.
std::string logSince(std::uintmax_t offset);
std::uintmax_t logSize();

// Makes the folder refuse new files: read-only permissions for a normal user,
// the immutable flag for root.  False when neither works here.
bool makeReadOnly(const std::filesystem::path& folder);
void makeWritable(const std::filesystem::path& folder);

} // namespace settingstest
