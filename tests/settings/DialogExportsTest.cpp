// The dialogs through the loaded Vantorix.so: each run makes its own application, and a start-up
// hook of this program drives the dialog it shows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/settings/DialogTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/host/PluginHost.h"

namespace {

using RunConfigFunction = bool (*)(const wchar_t*, const char*);
using RunAboutFunction = int (*)(const wchar_t*);
using LoadConfigFunction = void (*)(const wchar_t*);
using DialogExport = void (*)(void*);

// What the next application that the plugin creates does once its dialog shows.
std::function<void()> nextDriver;

// Qt calls this from the constructor of each QCoreApplication, so it fires for the application
// that the plugin creates as well as for one made by a test. Without a pending driver it does
// nothing.
void onApplicationStart() {
    if (nextDriver) {
        // The driver is moved out before it runs, which makes it good for one application. A
        // moved-from std::function may still hold something, hence the explicit reset on the next
        // line.
        std::function<void()> driver = std::move(nextDriver);
        nextDriver = nullptr;
        // No dialog exists yet at this point. The driver can therefore only queue timers, which
        // fire once the dialog's own event loop is running.
        driver();
    }
}
Q_COREAPP_STARTUP_FUNCTION(onApplicationStart)

enum class Close { Ok, Cancel, WindowClose };

// The lookup goes by object name and yields null if no such child exists. Renaming the box in a
// dialog breaks every test that closes it through closeDialog.
QDialogButtonBox* buttonBoxOf(QWidget* dialog) {
    return dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
}

void closeDialog(QWidget* dialog, Close how) {
    QDialogButtonBox* box = buttonBoxOf(dialog);
    switch (how) {
    case Close::Ok:
        box->button(QDialogButtonBox::Ok)->click();
        break;
    case Close::Cancel:
        // button() returns null for a standard button the box does not have. A dialog without
        // Cancel is closed through its Close button instead, so Close::Cancel serves both kinds of
        // dialog.
        if (QPushButton* cancel = box->button(QDialogButtonBox::Cancel))
            cancel->click();
        else
            box->button(QDialogButtonBox::Close)->click();
        break;
    case Close::WindowClose:
        dialog->close();
        break;
    }
}

// Closes the named dialog once it shows, after the inspection.
void driveNext(const char* className, Close how, std::function<void(QWidget*)> inspect = {}) {
    // className is kept as a bare pointer until the dialog shows, so it has to outlive this call;
    // the tests pass string literals. The inspections capture locals by reference, which works
    // because the dialog run ends before those locals go out of scope.
    nextDriver = [className, how, inspect] {
        dialogtest::whenWindowShown(className, [how, inspect](QWidget* dialog) {
            // Calling an empty std::function throws, and an empty one is the default argument.
            if (inspect)
                inspect(dialog);
            // Closing is what lets the blocking dialog call return, so it follows the inspection
            // even when an EXPECT in there has failed.
            closeDialog(dialog, how);
        });
    };
}

// Each test gets its own plugin folder and its own loaded plugin. folder is declared before gfx,
// so it is constructed first and destroyed last, and the files stay in place for as long as gfx
// lives.
class DialogExportsTest : public ::testing::Test {
  protected:
    host::PluginFolder folder{testsupport::vantorixPluginFile()};
    host::GraphicsHost gfx;
    std::wstring wideFolder;

    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test calls an export of a
        // plugin that did not load.
        ASSERT_TRUE(gfx.load(folder.pluginPath())) << gfx.error();
        wideFolder = folder.path().wstring();
    }
    // A driver that no application picked up would otherwise fire in a later test and write
    // through references to locals that are gone.
    void TearDown() override { nextDriver = nullptr; }

    // Blocks until the dialog closes, so a driver has to be queued first. A call that is refused
    // or finds no platform returns at once.
    bool runConfig(const char* romName = nullptr) {
        auto run = gfx.plugin().function<RunConfigFunction>("RunConfig");
        return run(wideFolder.c_str(), romName);
    }
    int runAbout() {
        return gfx.plugin().function<RunAboutFunction>("RunAbout")(wideFolder.c_str());
    }
    void loadConfig() {
        gfx.plugin().function<LoadConfigFunction>("LoadConfig")(wideFolder.c_str());
    }
    std::string log() const { return testsupport::readFile(folder.path() / "vantorix.log"); }
    std::filesystem::path ini() const { return folder.path() / "Vantorix.ini"; }
};

// The second Ok case comes after two rejected runs and shows that their result does not stick.
TEST_F(DialogExportsTest, RunConfigIsTrueOnlyAfterOk) {
    struct Case {
        Close how;
        bool accepted;
    };
    for (const Case& c : {Case{Close::Ok, true}, Case{Close::Cancel, false},
                          Case{Close::WindowClose, false}, Case{Close::Ok, true}}) {
        SCOPED_TRACE(static_cast<int>(c.how));
        // With the old file gone, the existence check at the end of the loop speaks for this run
        // alone.
        std::filesystem::remove(ini());
        bool inspected = false;
        driveNext("ConfigDialog", c.how, [&](QWidget* dialog) {
            inspected = true;
            // Masking and then comparing with the same value demands that every bit of it is set,
            // while other window flags are ignored. A test for non-zero would pass with a single
            // bit.
            EXPECT_EQ(dialog->windowFlags() & Qt::WindowFlags(0x08003000),
                      Qt::WindowFlags(0x08003000));
            EXPECT_EQ(dialog->windowTitle(), "Vantorix Settings");
        });
        const bool accepted = runConfig();
        // Without this check the two rejected cases would also pass if no dialog had ever
        // appeared, since RunConfig returns false then too.
        EXPECT_TRUE(inspected);
        EXPECT_EQ(accepted, c.accepted);
        // The plugin has to destroy its application before returning. That is also what makes the
        // next run construct a new one and fire the start-up hook again.
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
        // The runner's settings load writes a fresh file; OK writes it through the profile.
        EXPECT_TRUE(std::filesystem::exists(ini()));
    }
}

// The second pass shows that the icons can still be found after the first run's application has
// been destroyed.
TEST_F(DialogExportsTest, IconsResolveInEveryRun) {
    for (int run = 0; run < 2; ++run) {
        QList<QSize> sizes;
        bool exists = false;
        driveNext("ConfigDialog", Close::Cancel, [&](QWidget*) {
            exists = QFile::exists(QStringLiteral(":/Icon.ico"));
            QImageReader reader(QStringLiteral(":/Icon.ico"));
            // An .ico file holds several pictures. jumpToImage selects one and read decodes it, so
            // the list ends up with the size of each picture in the file.
            for (int i = 0; i < reader.imageCount(); ++i) {
                reader.jumpToImage(i);
                sizes << reader.read().size();
            }
            for (const char* name : {":/Warning.ico", ":/Info.ico", ":/Up.ico", ":/Down.ico",
                                     ":/Left.ico", ":/Right.ico", ":/TopLeft.ico", ":/TopRight.ico",
                                     ":/BottomLeft.ico", ":/BottomRight.ico"})
                EXPECT_FALSE(QImage(QString::fromLatin1(name)).isNull()) << name;
        });
        runConfig();
        EXPECT_TRUE(exists);
        // Only these four sizes are required; further sizes in the icon do not fail the test.
        for (int size : {16, 24, 32, 48})
            EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    }
}

TEST_F(DialogExportsTest, RunAboutShowsFourTabsAndReturnsZero) {
    QStringList tabs;
    QString title;
    driveNext("AboutDialog", Close::Cancel, [&](QWidget* dialog) {
        title = dialog->windowTitle();
        auto* tabWidget = dialog->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        // The tabs are collected in display order and compared as a list later, so a moved tab
        // fails as well as a missing one. If the dialog never shows, the list stays empty and the
        // comparison fails.
        for (int i = 0; i < tabWidget->count(); ++i)
            tabs << tabWidget->tabText(i);
        EXPECT_EQ(dialog->windowFlags() & Qt::WindowFlags(0x08003000), Qt::WindowFlags(0x08003000));
    });
    EXPECT_EQ(runAbout(), 0);
    EXPECT_EQ(title, "About Vantorix");
    EXPECT_EQ(tabs, (QStringList{"About", "Contributors", "Funders", "Credits"}));
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST_F(DialogExportsTest, ATranslationIsLoadedOnlyFromAPlainFileName) {
    // QFile::copy does not overwrite and returns false when the target exists, which the fresh
    // folder of each test rules out.
    ASSERT_TRUE(QFile::copy(QString::fromLatin1(VANTORIX_TRANSLATION_FILE),
                            QString::fromStdString((folder.path() / "vantorix_de.qm").string())));
    struct Case {
        const char* translation;
        const char* title;
    };
    // One name loads the German file and the other four leave the English title. The title alone
    // cannot tell a refused path from a missing file, so the log is searched after the loop for
    // the refusal of the "../" name.
    for (const Case& c :
         {Case{"vantorix_de.qm", "Über Vantorix"}, Case{"", "About Vantorix"},
          Case{"vantorix_fr.qm", "About Vantorix"}, Case{"../vantorix_de.qm", "About Vantorix"},
          Case{"sub\\vantorix_de.qm", "About Vantorix"}}) {
        SCOPED_TRACE(c.translation);
        testsupport::writeFile(ini(),
                               std::string("[General]\nversion=26\nprofile=User\ntranslation=") +
                                   c.translation + "\n");
        loadConfig();
        QString title, name;
        driveNext("AboutDialog", Close::Cancel, [&](QWidget* dialog) {
            title = dialog->windowTitle();
            // This label reads the same in every case, the German one included.
            name = dialog->findChild<QLabel*>(QStringLiteral("label_4"))->text();
        });
        runAbout();
        EXPECT_EQ(title, QString::fromUtf8(c.title));
        EXPECT_EQ(name, "Vantorix");
    }
    EXPECT_NE(log().find("\"../vantorix_de.qm\" is no file name"), std::string::npos) << log();

    // The configuration dialog in German still drops its debug tab, whose name is translated too.
    testsupport::writeFile(ini(),
                           "[General]\nversion=26\nprofile=User\ntranslation=vantorix_de.qm\n");
    QString title;
    QStringList tabs;
    driveNext("ConfigDialog", Close::Cancel, [&](QWidget* dialog) {
        title = dialog->windowTitle();
        auto* tabWidget = dialog->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        for (int i = 0; i < tabWidget->count(); ++i)
            tabs << tabWidget->tabText(i);
    });
    EXPECT_FALSE(runConfig());
    EXPECT_EQ(title, QString::fromUtf8("Vantorix-Einstellungen"));
    // The exact list shows both that five tabs remain and that no sixth one, translated or not, is
    // left.
    EXPECT_EQ(tabs, (QStringList{"Video", "Emulation", "Bildspeicher",
                                 QString::fromUtf8("Texturverbesserung"), "OSD"}));
}

// The inner calls run from a timer inside the outer dialog's event loop, so they arrive while the
// first request is still in progress. nested starts as true, so an inspection that never ran fails
// the test too.
TEST_F(DialogExportsTest, ASecondRequestWhileADialogRunsIsRefused) {
    bool nested = true;
    driveNext("ConfigDialog", Close::Ok, [&](QWidget*) {
        nested = runConfig();
        // RunAbout returns 0 after a normal run as well, so this shows just that the call comes
        // back; the refusal itself is looked up in the log.
        EXPECT_EQ(runAbout(), 0);
    });
    EXPECT_TRUE(runConfig());
    EXPECT_FALSE(nested);
    EXPECT_NE(log().find("another dialog is open"), std::string::npos);
    // The refusal leaves nothing behind: the next run works.
    driveNext("ConfigDialog", Close::Ok);
    EXPECT_TRUE(runConfig());
}

TEST_F(DialogExportsTest, AHostWithItsOwnApplicationRunsTheDialogInIt) {
    int argc = 1;
    // QApplication keeps referring to argc and argv, so these locals are declared outside the
    // block and outlive it.
    char name[] = "qt-host";
    char* argv[] = {name, nullptr};
    {
        QApplication application(argc, argv);
        // driveNext would not work here: the hook has already fired in the constructor above, and
        // the plugin is expected to create no second application.
        dialogtest::whenWindowShown("ConfigDialog",
                                    [](QWidget* dialog) { closeDialog(dialog, Close::Ok); });
        EXPECT_TRUE(runConfig());
        EXPECT_EQ(QCoreApplication::instance(), &application);
    }
    // The host's application is gone by now, so the plugin makes its own again and the hook takes
    // the driver.
    driveNext("ConfigDialog", Close::Cancel);
    EXPECT_FALSE(runConfig());
}

TEST_F(DialogExportsTest, DllConfigShowsTheRunningGameAndDllAboutLoadsTheSettings) {
    ASSERT_EQ(gfx.initiateGFX(), 1);
    // The file is written after initiateGFX has returned, so it is up to the exports called below
    // to pick up these values.
    testsupport::writeFile(ini(), "[General]\nversion=26\nprofile=User\n[User]\nversion=26\n"
                                  "video\\verticalSync=1\n");
    driveNext("AboutDialog", Close::Cancel);
    gfx.plugin().function<DialogExport>("DllAbout")(nullptr);
    QString title;
    bool vSync = false;
    driveNext("ConfigDialog", Close::Ok, [&](QWidget* dialog) {
        title = dialog->windowTitle();
        vSync = dialog->findChild<QAbstractButton*>(QStringLiteral("vSyncCheckBox"))->isChecked();
    });
    gfx.plugin().function<DialogExport>("DllConfig")(nullptr);
    EXPECT_EQ(title, "Vantorix Settings");
    EXPECT_TRUE(vSync);
}

// Each case runs in a fresh process, as Qt's first use in a process is what they are about.
class DialogExportsProcessTest : public DialogExportsTest {
  protected:
    // In the threadsafe style the child starts the test program anew and runs this test up to its
    // EXPECT_EXIT, SetUp included. A plain fork would inherit whatever Qt state earlier tests had
    // left.
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        DialogExportsTest::SetUp();
    }
};

TEST_F(DialogExportsProcessTest, WithoutAPlatformTheRunnersReturn) {
    // Expectations that fail in the child do not reach the parent, so the block folds its findings
    // into the exit code. Ending the process inside Qt for want of a platform would fail the test
    // as well.
    EXPECT_EXIT(
        {
            qunsetenv("QT_QPA_PLATFORM");
            qunsetenv("DISPLAY");
            qunsetenv("WAYLAND_DISPLAY");
            const bool accepted = runConfig();
            const int about = runAbout();
            qputenv("QT_QPA_PLATFORM", "no-such-platform");
            const bool accepted2 = runConfig();
            const bool logged = log().find("no dialog can be shown") != std::string::npos;
            std::exit(!accepted && about == 0 && !accepted2 && logged ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Qt sets the process locale from the environment once per process, with its first application.
TEST_F(DialogExportsProcessTest, TheProcessLocaleIsUnchangedAfterARun) {
    // setlocale with a null locale only queries. Its result is copied into strings because a later
    // call may overwrite the buffer. The environment differs from the start-up locale "C", so
    // "C.UTF-8" during the run proves that Qt did switch, and "C" afterwards that the plugin
    // switched back.
    EXPECT_EXIT(
        {
            qputenv("LC_ALL", "C.UTF-8");
            const std::string before = std::setlocale(LC_ALL, nullptr);
            std::string during;
            driveNext("ConfigDialog", Close::Ok,
                      [&](QWidget*) { during = std::setlocale(LC_ALL, nullptr); });
            const bool accepted = runConfig();
            const std::string after = std::setlocale(LC_ALL, nullptr);
            driveNext("AboutDialog", Close::Cancel);
            runAbout();
            const std::string afterAbout = std::setlocale(LC_ALL, nullptr);
            std::fprintf(stderr, "before %s, during %s, after %s\n", before.c_str(), during.c_str(),
                         after.c_str());
            std::exit(accepted && before == "C" && during == "C.UTF-8" && after == before &&
                              afterAbout == before
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A Qt message handler is a plain function pointer and cannot capture, so the text is gathered in
// a global.
std::string qtMessages;
void collectMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    qtMessages += message.toStdString() + "\n";
}

TEST_F(DialogExportsProcessTest, SettingsReadOnAnotherThreadFirstLeaveTheDialogOnThisThread) {
    // The join makes sure that the first settings read has ended on the other thread before the
    // dialog starts here. The handler is installed after that, so it gathers what Qt reports from
    // then on, and one message containing "thread" fails the test.
    EXPECT_EXIT(
        {
            std::thread worker([this] { loadConfig(); });
            worker.join();
            qInstallMessageHandler(collectMessage);
            driveNext("ConfigDialog", Close::Ok);
            const bool accepted = runConfig();
            qInstallMessageHandler(nullptr);
            std::fprintf(stderr, "%s", qtMessages.c_str());
            const bool quiet = qtMessages.find("thread") == std::string::npos;
            std::exit(accepted && quiet ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
