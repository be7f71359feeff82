// The dialog runners: the application object of a run, the translation and the icons.
#include "settings/dialogs/DialogRunner.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QStringList>
#include <QThread>
#include <QTranslator>
#include <atomic>
#include <clocale>
#include <exception>

#include "core/ConfigDialogMark.h"
#include "core/Log.h"
#include "core/SettingsRecord.h"
#include "core/platform/DisplayModes.h"
#include "settings/CustomSettings.h"
#include "settings/SettingsExports.h"
#include "settings/SettingsFile.h"
#include "settings/dialogs/AboutDialog.h"
#include "settings/dialogs/ConfigDialog.h"

namespace {

// Qt takes the first thread that asks for its thread data as its main thread for good.  The
// host loads the plugin on the thread it shows dialogs on, while the worker may read the
// settings (a QObject) before any dialog runs: so the loading thread claims it first.
struct ClaimQtMainThread {
    ClaimQtMainThread() { QThread::currentThread(); }
} const claimQtMainThread;

std::atomic<bool> dialogRunning{false};

// The window flags of both dialogs: a title bar, a system menu and a close button.
const Qt::WindowFlags dialogFlags = Qt::WindowFlags(0x08003000);

QByteArray environment(const char* name) {
    return qgetenv(name).trimmed();
}

// Qt stops the process when its platform plugin cannot start, so the platform is checked
// first: the one named by QT_QPA_PLATFORM (the first of a list), else the X11 default.
bool platformCanStart(QString* why) {
    QString platform = QString::fromLocal8Bit(environment("QT_QPA_PLATFORM"));
    platform = platform.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0);
    if (platform.isEmpty())
        platform = QStringLiteral("xcb");
    if (platform == QLatin1String("xcb") && !platform::x11DisplayReachable()) {
        *why = QStringLiteral("no X display can be opened and QT_QPA_PLATFORM names no other "
                              "platform");
        return false;
    }
    QStringList folders;
    const QString extra = QString::fromLocal8Bit(environment("QT_QPA_PLATFORM_PLUGIN_PATH"));
    if (!extra.isEmpty())
        folders << extra;
    for (const QString& path : QCoreApplication::libraryPaths())
        folders << path + QStringLiteral("/platforms");
    // A plugin file may serve several platform names ("wayland" comes in "libqwayland-egl.so").
    const QStringList pattern{QStringLiteral("libq") + platform + QStringLiteral("*.so")};
    for (const QString& folder : folders)
        if (!QDir(folder).entryList(pattern, QDir::Files).isEmpty())
            return true;
    *why = QStringLiteral("the Qt platform \"%1\" is not installed").arg(platform);
    return false;
}

} // namespace

namespace dialogs {

DialogRun::DialogRun(const char* what) {
    if (dialogRunning.exchange(true)) {
        logMessage(LOG_LEVEL_ERROR, "%s: another dialog is open; this one is not shown\n", what);
        return;
    }
    m_claimed = true;
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        if (qobject_cast<QApplication*>(existing) == nullptr) {
            logMessage(LOG_LEVEL_ERROR,
                       "%s: the host's Qt application cannot show widgets; no dialog is shown\n",
                       what);
            return;
        }
        if (existing->thread() != QThread::currentThread()) {
            logMessage(LOG_LEVEL_ERROR,
                       "%s: called on another thread than the host's Qt application; no dialog "
                       "is shown\n",
                       what);
            return;
        }
        m_ready = true;
        return;
    }
    QString why;
    if (!platformCanStart(&why)) {
        logMessage(LOG_LEVEL_ERROR, "%s: no dialog can be shown: %s\n", what,
                   why.toUtf8().constData());
        return;
    }
    if (const char* locale = std::setlocale(LC_ALL, nullptr))
        m_locale = locale;
    m_application = std::make_unique<QApplication>(m_argc, m_argv);
    m_ready = true;
}

DialogRun::~DialogRun() {
    if (m_application) {
        m_application.reset();
        if (!m_locale.empty())
            std::setlocale(LC_ALL, m_locale.c_str());
    }
    if (m_claimed)
        dialogRunning = false;
}

int DialogRun::exec(QDialog& dialog) {
    if (!m_application)
        return dialog.exec();
    dialog.show();
    return QApplication::exec();
}

bool isTranslationFileName(const QString& name) {
    return name.startsWith(QLatin1String("vantorix_")) && name.endsWith(QLatin1String(".qm")) &&
           name.size() > 12 && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\'));
}

bool loadTranslation(QTranslator& translator, const QString& folder) {
    const QString name = QString::fromStdString(currentSettings.translation);
    if (name.isEmpty())
        return false;
    if (!isTranslationFileName(name)) {
        logMessage(LOG_LEVEL_ERROR,
                   "The translation \"%s\" is no file name of the form vantorix_*.qm; the texts "
                   "stay in English\n",
                   name.toUtf8().constData());
        return false;
    }
    if (!translator.load(name, folder))
        return false;
    QCoreApplication::installTranslator(&translator);
    return true;
}

} // namespace dialogs

// Resource functions are declared where the macros stand, so they must stand at file scope.
static void reloadIconBundle() {
    Q_CLEANUP_RESOURCE(icons);
    Q_INIT_RESOURCE(icons);
}

void dialogs::reloadIconResources() {
    reloadIconBundle();
}

void showSettingsDialog(const wchar_t* folder, const char* romName, bool* accepted) {
    if (accepted != nullptr)
        *accepted = false;
    try {
        dialogs::reloadIconResources();
        if (folder == nullptr) {
            logMessage(LOG_LEVEL_ERROR, "The configuration dialog needs the settings folder\n");
            return;
        }
        const QString settingsFolder = QString::fromWCharArray(folder);
        dialogs::DialogRun run("The configuration dialog");
        if (!run.ready())
            return;
        // The worker draws nothing while the settings record is reloaded and edited here.
        const bool wasOpen = configDialogOpen.exchange(true);
        struct ClearMark {
            bool wasOpen;
            ~ClearMark() { configDialogOpen = wasOpen; }
        } clearMark{wasOpen};
        loadSettings(settingsFolder);
        const bool game = romName != nullptr && romName[0] != '\0';
        if (currentSettings.generalEmulation.enableCustomSettings != 0 && game)
            loadCustomSettings(settingsFolder, romName);
        QTranslator translator;
        dialogs::loadTranslation(translator, settingsFolder);
        ConfigDialog dialog(nullptr, dialogFlags);
        dialog.setSettingsFolder(settingsFolder);
        dialog.setRunningRomName(romName);
        dialog.updateWindowTitle();
        run.exec(dialog);
        if (accepted != nullptr)
            *accepted = dialog.isAccepted();
    } catch (const std::exception& error) {
        logMessage(LOG_LEVEL_ERROR, "The configuration dialog failed: %s\n", error.what());
    } catch (...) {
        logMessage(LOG_LEVEL_ERROR, "The configuration dialog failed\n");
    }
}

void showAboutDialog(const wchar_t* folder) {
    try {
        dialogs::reloadIconResources();
        dialogs::DialogRun run("The about dialog");
        if (!run.ready())
            return;
        QTranslator translator;
        if (folder != nullptr)
            dialogs::loadTranslation(translator, QString::fromWCharArray(folder));
        AboutDialog dialog(nullptr, dialogFlags);
        run.exec(dialog);
    } catch (const std::exception& error) {
        logMessage(LOG_LEVEL_ERROR, "The about dialog failed: %s\n", error.what());
    } catch (...) {
        logMessage(LOG_LEVEL_ERROR, "The about dialog failed\n");
    }
}
