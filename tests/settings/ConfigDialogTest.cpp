// The configuration dialog driven widget by widget: what it shows, what it enables, what OK writes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ConfigDialogMark.h"
#include "core/SettingsRecord.h"
#include "core/platform/DisplayModes.h"
#include "settings/CustomSettings.h"
#include "settings/SettingsExports.h"
#include "settings/SettingsFile.h"
#include "settings/dialogs/AboutDialog.h"
#include "settings/dialogs/ConfigDialog.h"
#include "tests/settings/DialogTestSupport.h"
#include "tests/settings/SettingsTestSupport.h"

namespace {

using platform::DisplayMode;

// The display of the tests: a 16-bit mode and repeated sizes that the lists must drop.
std::vector<DisplayMode> fakeModes() {
    // Order matters here: the lists keep the order of first appearance. 1920 x 1080 comes first
    // and so gets index 0, and its 50 Hz entry follows its 60 Hz one, which makes 50 Hz the last
    // rate listed for that size. 640 x 480 carries 60 and 72 Hz. Moving an entry changes the
    // indexes and texts that several tests expect.
    return {{32, 1920, 1080, 60}, {32, 1920, 1080, 50}, {16, 1600, 900, 60},  {32, 1280, 800, 60},
            {32, 1280, 1024, 75}, {32, 1366, 768, 60},  {32, 2560, 1080, 60}, {32, 640, 480, 60},
            {32, 640, 480, 72},   {32, 1920, 1080, 60}};
}

// Holds what the tests share for the whole process. googletest calls SetUp once before the first
// test and TearDown once after the last, so the QApplication exists before a test creates a widget
// and outlives all of the tests' dialogs.
class DialogEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // The variable has to be set before the QApplication is constructed, because Qt picks its
        // platform plugin there. A value already present in the environment wins, so a run can
        // still be sent to a real display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so both
        // are members of this object and not locals of SetUp.
        application = std::make_unique<QApplication>(argc, argv);
        // A fixed style keeps sizes and drawing independent of the desktop's own style. It needs
        // the QApplication first, which then owns the style object.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        // The source is shared by the whole process, so a test that installs another one has to
        // put fakeModes back before it ends.
        platform::setDisplayModeSource(fakeModes);
    }
    void TearDown() override {
        // The display source is cleared first, then the application is destroyed here and not
        // during static destruction, when other Qt globals may already be gone.
        platform::setDisplayModeSource({});
        application.reset();
    }

  private:
    int argc = 1;
    // An array and not a literal, because argv holds pointers to writable characters. The array
    // below ends with a null pointer, as the arguments of main do.
    char name[16] = "dialog-test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> application;
};
// The initialiser runs before main and registers the environment. googletest takes ownership and
// deletes it, so this pointer must not be deleted here.
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new DialogEnvironment);

// googletest builds a new fixture for each test, so each has its own folder, while currentSettings
// is global and carries over from one test to the next. The usual pattern is to change
// currentSettings, write it with writeSettings, call open(), work the widgets, then read the file
// back.
class ConfigDialogTest : public ::testing::Test {
  protected:
    settingstest::SettingsFolder folder;

    // Loads from this test's folder before the body runs, so the body doesn't start from what the
    // previous test left in memory. The round-trip test also calls it by hand for each of its
    // rows.
    void SetUp() override { loadSettings(folder.folder()); }

    // The dialog as the runner builds it, after the runner's settings load.
    std::unique_ptr<ConfigDialog> open(const char* romName = nullptr, bool load = true) {
        // The order is fixed: the switch tested below comes from the settings just loaded, and the
        // game's values go on top of the profile's. Because the file is read again here, a test
        // that prepares values in currentSettings writes them out before calling open(). A null
        // name skips the per-game load, an empty one does not.
        if (load) {
            loadSettings(folder.folder());
            if (romName != nullptr && currentSettings.generalEmulation.enableCustomSettings != 0)
                loadCustomSettings(folder.folder(), romName);
        }
        auto dialog = std::make_unique<ConfigDialog>(nullptr, Qt::WindowFlags(0x08003000));
        dialog->setSettingsFolder(folder.folder());
        dialog->setRunningRomName(romName);
        // The title names the running game when its own settings are in use, so it is built after
        // the ROM name is set.
        dialog->updateWindowTitle();
        return dialog;
    }

    // Opens the file anew for each read, so the result is what was saved and not what
    // currentSettings holds. A missing key gives an empty string, the same as a key stored empty.
    QString iniValue(const QString& key) const {
        std::unique_ptr<QSettings> file(folder.open());
        return file->value(key).toString();
    }
    // Reads from the profile "User", so "video/fxaa" becomes "User/video/fxaa". Keys outside a
    // profile, such as "profile" and "translation", and those of other profiles go through
    // iniValue.
    QString profileValue(const char* key) const {
        return iniValue(QStringLiteral("User/") + QString::fromLatin1(key));
    }
};

// Searches all descendants by object name and type. T may be a base class: QAbstractButton matches
// check boxes, radio buttons and push buttons alike, and QWidget matches whatever has the name.
// The failure recorded for a missing widget is not fatal, so the test goes on and null is
// returned.
template <typename T> T* find(QWidget& dialog, const char* name) {
    T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr)
        ADD_FAILURE() << "no widget " << name;
    return widget;
}

// Lists the pages that are in the tab widget, in order. A page that has been taken out doesn't
// appear, although its widgets can still be found by name.
QStringList tabTexts(QWidget& dialog) {
    QStringList texts;
    auto* tabs = find<QTabWidget>(dialog, "tabWidget");
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

QStringList comboItems(QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// The first half checks the texts and the order of the tabs, on which the tab indexes used by
// other tests depend. The second half only saves pictures and expects nothing of them.
TEST_F(ConfigDialogTest, ShowsFiveTabsWithoutDebugAndSavesAPictureOfEach) {
    auto dialog = open();
    EXPECT_EQ(tabTexts(*dialog),
              (QStringList{"Video", "Emulation", "Frame buffer", "Texture enhancement", "OSD"}));
    auto* tabs = find<QTabWidget>(*dialog, "tabWidget");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->tabToolTip(4), "On-screen display");
    EXPECT_EQ(dialog->windowTitle(), "Vantorix Settings");
    EXPECT_TRUE(dialog->windowIcon().availableSizes().contains(QSize(32, 32)));
    auto* box = find<QDialogButtonBox>(*dialog, "buttonBox");
    EXPECT_EQ(box->button(QDialogButtonBox::Ok)->text(), "OK");
    EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text(), "Cancel");
    EXPECT_EQ(box->button(QDialogButtonBox::RestoreDefaults)->text(), "Restore Defaults");

    dialog->show();
    // Paired with the tabs by index, so the names have to keep the order of the tabs and there
    // must be one for each.
    const char* names[] = {"video", "emulation", "frame-buffer", "texture-enhancement", "osd"};
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        // Switching the page only queues layout and paint events. They are handled here so that
        // the picture shows the new page and not the previous one.
        QApplication::processEvents();
        dialogtest::savePicture(*dialog, std::string("config-") + names[i]);
    }
    // This tab widget sits inside the page with index 3, so both the outer and the inner page have
    // to be selected before its second page can be seen.
    auto* packs = find<QTabWidget>(*dialog, "tabWidget_2");
    tabs->setCurrentIndex(3);
    packs->setCurrentIndex(1);
    QApplication::processEvents();
    dialogtest::savePicture(*dialog, "config-texture-pack");

    AboutDialog about(nullptr, Qt::WindowFlags(0x08003000));
    about.show();
    auto* aboutTabs = find<QTabWidget>(about, "tabWidget");
    for (int i = 0; i < aboutTabs->count(); ++i) {
        aboutTabs->setCurrentIndex(i);
        QApplication::processEvents();
        // The file name is taken from the tab's own text in lower case, so this loop needs no list
        // of names and follows the about dialog when its tabs change.
        dialogtest::savePicture(about, "about-" + aboutTabs->tabText(i).toLower().toStdString());
    }
}

// One widget set to a value other than the default, the key OK must write, and how a later
// dialog shows it.
struct RoundTrip {
    // Used to label failures through SCOPED_TRACE. The pointer is kept and the text is not copied,
    // so it has to outlive the row; the rows pass string literals.
    const char* what;
    // Acts as the user would on an open dialog, before it is accepted.
    std::function<void(QWidget&)> set;
    // Keys without the profile prefix, each with the text expected in the file. It is a list
    // because one widget may write several keys, as a resolution does with width and height.
    std::vector<std::pair<const char*, QString>> keys;
    // Runs on a second dialog that has loaded the saved file, so it tests the way from file to
    // widget, while the keys test the way from widget to file.
    std::function<bool(QWidget&)> shown;
};

// Row for a switch stored as "1" or "0" with the same sense as the widget. The value passed should
// differ from the default, otherwise the row would pass even if the widget were never read. The
// lambdas capture the pointers by value, so the names have to be literals or live as long as the
// row.
RoundTrip checkRow(const char* name, bool value, const char* key) {
    return {name,
            [=](QWidget& d) { find<QAbstractButton>(d, name)->setChecked(value); },
            {{key, value ? "1" : "0"}},
            [=](QWidget& d) { return find<QAbstractButton>(d, name)->isChecked() == value; }};
}
// Row for one button of an exclusive group. It uses click() so that clicked is emitted as well as
// toggled, as with a real press. The stored text is passed in because it doesn't follow from the
// button: the 16:9 button writes "2" and the stretch button "0". The position buttons of the OSD
// tab use it too.
RoundTrip radioRow(const char* name, const char* key, const char* stored) {
    return {name,
            [=](QWidget& d) { find<QAbstractButton>(d, name)->click(); },
            {{key, stored}},
            [=](QWidget& d) { return find<QAbstractButton>(d, name)->isChecked(); }};
}
// Row for a combo box whose index is itself the stored number, so index 2 is expected as "2".
// Boxes that store something else, such as the resolutions, have rows written out in full.
RoundTrip comboRow(const char* name, int index, const char* key) {
    return {name,
            [=](QWidget& d) { find<QComboBox>(d, name)->setCurrentIndex(index); },
            {{key, QString::number(index)}},
            [=](QWidget& d) { return find<QComboBox>(d, name)->currentIndex() == index; }};
}
// Value and stored text are separate because the file may use another unit: the cache size is
// shown as 300 and stored as 300 * 1048576 = 314572800.
RoundTrip spinRow(const char* name, int value, const char* key, QString stored) {
    return {name,
            [=](QWidget& d) { find<QSpinBox>(d, name)->setValue(value); },
            {{key, stored}},
            [=](QWidget& d) { return find<QSpinBox>(d, name)->value() == value; }};
}
// As with the spin boxes, position and stored number may differ. The aliasing slider holds an
// exponent, so position 2 is stored as 2^2 = 4, while the anisotropy slider stores its position 8
// unchanged.
RoundTrip sliderRow(const char* name, int value, const char* key, QString stored) {
    return {name,
            [=](QWidget& d) { find<QSlider>(d, name)->setValue(value); },
            {{key, stored}},
            [=](QWidget& d) { return find<QSlider>(d, name)->value() == value; }};
}

TEST_F(ConfigDialogTest, EveryWidgetRoundTripsThroughTheFile) {
    const std::vector<RoundTrip> rows = {
        // Video tab.
        {"windowedResolutionComboBox",
         [](QWidget& d) {
             // The list entry is found by its text, so the row doesn't depend on its position. One
             // choice has to yield two keys, width and height.
             auto* combo = find<QComboBox>(d, "windowedResolutionComboBox");
             combo->setCurrentIndex(combo->findText("1024 x 768"));
         },
         {{"video/windowedWidth", "1024"}, {"video/windowedHeight", "768"}},
         [](QWidget& d) {
             return find<QComboBox>(d, "windowedResolutionComboBox")->currentText() == "1024 x 768";
         }},
        {"windowedResolutionComboBox typed",
         [](QWidget& d) {
             // Typed without spaces on purpose: the text has to be parsed into the two numbers,
             // and the later dialog shows the size in its own spelling, "1280 x 720".
             find<QComboBox>(d, "windowedResolutionComboBox")->setEditText("1280x720");
         },
         {{"video/windowedWidth", "1280"}, {"video/windowedHeight", "720"}},
         [](QWidget& d) {
             return find<QComboBox>(d, "windowedResolutionComboBox")->currentText() == "1280 x 720";
         }},
        {"fullScreenResolutionComboBox",
         [](QWidget& d) {
             // This size has a single rate in fakeModes, 60 Hz, so choosing the size alone settles
             // the refresh key too.
             auto* combo = find<QComboBox>(d, "fullScreenResolutionComboBox");
             combo->setCurrentIndex(combo->findText("1280 x 800 (16:10)"));
         },
         {{"video/fullscreenWidth", "1280"},
          {"video/fullscreenHeight", "800"},
          {"video/fullscreenRefresh", "60"}},
         [](QWidget& d) {
             return find<QComboBox>(d, "fullScreenResolutionComboBox")->currentText() ==
                    "1280 x 800 (16:10)";
         }},
        {"fullScreenRefreshRateComboBox",
         [](QWidget& d) {
             // The resolution goes first because choosing it refills the list of rates. The
             // default size, 640 x 480, has no 50 Hz entry, so looking for that rate beforehand
             // would find nothing.
             auto* modes = find<QComboBox>(d, "fullScreenResolutionComboBox");
             modes->setCurrentIndex(modes->findText("1920 x 1080 (16:9)"));
             auto* rates = find<QComboBox>(d, "fullScreenRefreshRateComboBox");
             rates->setCurrentIndex(rates->findText("50 Hz"));
         },
         {{"video/fullscreenWidth", "1920"},
          {"video/fullscreenHeight", "1080"},
          {"video/fullscreenRefresh", "50"}},
         [](QWidget& d) {
             return find<QComboBox>(d, "fullScreenRefreshRateComboBox")->currentText() == "50 Hz";
         }},
        checkRow("vSyncCheckBox", true, "video/verticalSync"),
        checkRow("overscanCheckBox", true, "frameBufferEmulation/enableOverscan"),
        spinRow("overscanNtscLeftSpinBox", -5, "frameBufferEmulation/overscanNtscLeft", "-5"),
        spinRow("overscanNtscRightSpinBox", 6, "frameBufferEmulation/overscanNtscRight", "6"),
        spinRow("overscanNtscTopSpinBox", 7, "frameBufferEmulation/overscanNtscTop", "7"),
        spinRow("overscanNtscBottomSpinBox", -99, "frameBufferEmulation/overscanNtscBottom", "-99"),
        spinRow("overscanPalLeftSpinBox", 9, "frameBufferEmulation/overscanPalLeft", "9"),
        spinRow("overscanPalRightSpinBox", 10, "frameBufferEmulation/overscanPalRight", "10"),
        spinRow("overscanPalTopSpinBox", -11, "frameBufferEmulation/overscanPalTop", "-11"),
        spinRow("overscanPalBottomSpinBox", 99, "frameBufferEmulation/overscanPalBottom", "99"),
        radioRow("aspect169RadioButton", "frameBufferEmulation/aspect", "2"),
        radioRow("aspectStretchRadioButton", "frameBufferEmulation/aspect", "0"),
        radioRow("aspectAdjustRadioButton", "frameBufferEmulation/aspect", "3"),
        checkRow("fxaaCheckBox", true, "video/fxaa"),
        sliderRow("aliasingSlider", 2, "video/multisampling", "4"),
        sliderRow("anisotropicSlider", 8, "texture/maxAnisotropy", "8"),
        radioRow("blnr3PointRadioButton", "texture/bilinearMode", "0"),
        checkRow("halosRemovalCheckBox", true, "texture/enableHalosRemoval"),
        radioRow("jpegRadioButton", "texture/screenShotFormat", "1"),
        // Emulation tab.
        checkRow("customSettingsCheckBox", false, "generalEmulation/enableCustomSettings"),
        checkRow("emulateLodCheckBox", false, "generalEmulation/enableLOD"),
        checkRow("emulateNoiseCheckBox", false, "generalEmulation/enableNoise"),
        checkRow("enableHWLightingCheckBox", true, "generalEmulation/enableHWLighting"),
        checkRow("enableShadersStorageCheckBox", false, "generalEmulation/enableShadersStorage"),
        radioRow("fixTexrectSmartRadioButton", "graphics2D/correctTexrectCoords", "1"),
        radioRow("fixTexrectForceRadioButton", "graphics2D/correctTexrectCoords", "2"),
        radioRow("bgModeOnePieceRadioButton", "graphics2D/bgMode", "0"),
        checkRow("nativeRes2D_checkBox", true, "graphics2D/enableNativeResTexrects"),
        checkRow("gammaCorrectionCheckBox", true, "gammaCorrection/force"),
        {"gammaLevelSpinBox",
         [](QWidget& d) { find<QDoubleSpinBox>(d, "gammaLevelSpinBox")->setValue(3.5); },
         {{"gammaCorrection/level", "3.5"}},
         [](QWidget& d) { return find<QDoubleSpinBox>(d, "gammaLevelSpinBox")->value() == 3.5; }},
        radioRow("factor1xRadioButton", "frameBufferEmulation/nativeResFactor", "1"),
        {"resolutionFactorSlider",
         [](QWidget& d) {
             // The radio button selects the free factor and the slider supplies its number, so the
             // row sets both. The later dialog has to restore the button, the slider and the label
             // beside it.
             find<QRadioButton>(d, "factorXxRadioButton")->click();
             find<QSlider>(d, "resolutionFactorSlider")->setValue(4);
         },
         {{"frameBufferEmulation/nativeResFactor", "4"}},
         [](QWidget& d) {
             return find<QRadioButton>(d, "factorXxRadioButton")->isChecked() &&
                    find<QSlider>(d, "resolutionFactorSlider")->value() == 4 &&
                    find<QLabel>(d, "factorLabelVal")->text() == "4";
         }},
        // Frame buffer tab.
        checkRow("frameBufferCheckBox", false, "frameBufferEmulation/enable"),
        comboRow("frameBufferSwapComboBox", 2, "frameBufferEmulation/bufferSwapMode"),
        {"fbInfoEnableCheckBox",
         [](QWidget& d) { find<QCheckBox>(d, "fbInfoEnableCheckBox")->setChecked(false); },
         {{"frameBufferEmulation/fbInfoDisabled", "1"}},
         [](QWidget& d) { return !find<QCheckBox>(d, "fbInfoEnableCheckBox")->isChecked(); }},
        checkRow("readColorChunkCheckBox", true, "frameBufferEmulation/fbInfoReadColorChunk"),
        checkRow("readDepthChunkCheckBox", false, "frameBufferEmulation/fbInfoReadDepthChunk"),
        comboRow("copyColorBufferComboBox", 1, "frameBufferEmulation/copyToRDRAM"),
        comboRow("copyDepthBufferComboBox", 0, "frameBufferEmulation/copyDepthToRDRAM"),
        checkRow("n64DepthCompareCheckBox", true, "frameBufferEmulation/N64DepthCompare"),
        checkRow("forceDepthBufferClearCheckBox", true,
                 "frameBufferEmulation/forceDepthBufferClear"),
        checkRow("RenderFBCheckBox", true, "frameBufferEmulation/copyFromRDRAM"),
        checkRow("copyAuxBuffersCheckBox", true, "frameBufferEmulation/copyAuxToRDRAM"),
        // Texture enhancement tab.
        comboRow("filterComboBox", 3, "textureFilter/txFilterMode"),
        comboRow("enhancementComboBox", 13, "textureFilter/txEnhancementMode"),
        spinRow("textureFilterCacheSpinBox", 300, "textureFilter/txCacheSize", "314572800"),
        checkRow("deposterizeCheckBox", true, "textureFilter/txDeposterize"),
        checkRow("ignoreBackgroundsCheckBox", true, "textureFilter/txFilterIgnoreBG"),
        checkRow("texturePackOnCheckBox", true, "textureFilter/txHiresEnable"),
        checkRow("alphaChannelCheckBox", false, "textureFilter/txHiresFullAlphaChannel"),
        checkRow("alternativeCRCCheckBox", true, "textureFilter/txHresAltCRC"),
        checkRow("textureDumpCheckBox", true, "textureFilter/txDump"),
        checkRow("force16bppCheckBox", true, "textureFilter/txForce16bpp"),
        checkRow("compressCacheCheckBox", false, "textureFilter/txCacheCompression"),
        checkRow("saveTextureCacheCheckBox", false, "textureFilter/txSaveCache"),
        {"txPathLabel",
         [](QWidget& d) { find<QLabel>(d, "txPathLabel")->setText("/srv/packs"); },
         {{"textureFilter/txPath", "/srv/packs"}},
         [](QWidget& d) { return find<QLabel>(d, "txPathLabel")->text() == "/srv/packs"; }},
        {"txCachePathLabel",
         [](QWidget& d) { find<QLabel>(d, "txCachePathLabel")->setText("/srv/cache"); },
         {{"textureFilter/txCachePath", "/srv/cache"}},
         [](QWidget& d) { return find<QLabel>(d, "txCachePathLabel")->text() == "/srv/cache"; }},
        {"txDumpPathLabel",
         [](QWidget& d) { find<QLabel>(d, "txDumpPathLabel")->setText("/srv/dump"); },
         {{"textureFilter/txDumpPath", "/srv/dump"}},
         [](QWidget& d) { return find<QLabel>(d, "txDumpPathLabel")->text() == "/srv/dump"; }},
        // OSD tab.
        {"fontLineEdit",
         [](QWidget& d) { find<QLineEdit>(d, "fontLineEdit")->setText("DejaVuSans.ttf"); },
         {{"font/name", "DejaVuSans.ttf"}},
         [](QWidget& d) { return find<QLineEdit>(d, "fontLineEdit")->text() == "DejaVuSans.ttf"; }},
        spinRow("fontSizeSpinBox", 30, "font/size", "30"),
        radioRow("topLeftPushButton", "onScreenDisplay/osdPos", "1"),
        radioRow("topPushButton", "onScreenDisplay/osdPos", "2"),
        radioRow("topRightPushButton", "onScreenDisplay/osdPos", "4"),
        radioRow("bottomPushButton", "onScreenDisplay/osdPos", "16"),
        radioRow("bottomRightPushButton", "onScreenDisplay/osdPos", "32"),
        checkRow("fpsCheckBox", true, "onScreenDisplay/showFPS"),
        checkRow("visCheckBox", true, "onScreenDisplay/showVIS"),
        checkRow("percentCheckBox", true, "onScreenDisplay/showPercent"),
        checkRow("internalResolutionCheckBox", true, "onScreenDisplay/showInternalResolution"),
        checkRow("renderingResolutionCheckBox", true, "onScreenDisplay/showRenderingResolution"),
        // Debug tab, never shown.
        {"dump boxes",
         [](QWidget& d) {
             // Both boxes end up in one key, so a single number has to carry the two choices. The
             // check in the later dialog includes the normal box, which must not be switched on by
             // the combined value 5.
             find<QCheckBox>(d, "dumpLowCheckBox")->setChecked(true);
             find<QCheckBox>(d, "dumpDetailCheckBox")->setChecked(true);
         },
         {{"debug/dumpMode", "5"}},
         [](QWidget& d) {
             return find<QCheckBox>(d, "dumpLowCheckBox")->isChecked() &&
                    !find<QCheckBox>(d, "dumpNormalCheckBox")->isChecked() &&
                    find<QCheckBox>(d, "dumpDetailCheckBox")->isChecked();
         }},
    };
    // Each row runs on its own: the profile is emptied, the widget is set in a fresh dialog and
    // accepted, the keys are read from the file, and another dialog shows the result.
    for (const RoundTrip& row : rows) {
        SCOPED_TRACE(row.what);
        SetUp();
        {
            // Emptying the profile keeps rows independent. Otherwise the FXAA row would leave its
            // switch on, and the multisampling row after it would find 0 in the file in place of
            // 4. The inner block matters as well: QSettings writes its changes to disk at the
            // latest in its destructor, which has to happen before the load below.
            std::unique_ptr<QSettings> file(folder.open());
            file->remove(QStringLiteral("User"));
        }
        loadSettings(folder.folder());
        auto dialog = open();
        row.set(*dialog);
        // Called directly, without going through the OK button. The save happens inside it, so the
        // file can be read straight afterwards.
        dialog->accept();
        EXPECT_TRUE(dialog->isAccepted());
        for (const auto& [key, value] : row.keys)
            EXPECT_EQ(profileValue(key), value) << key;
        auto reopened = open();
        EXPECT_TRUE(row.shown(*reopened));
    }
}

TEST_F(ConfigDialogTest, FontColourComesFromTheColourDialogOpaque) {
    // A half-transparent colour, which the dialog can't express. Merely accepting the dialog,
    // without touching the colour, has to turn the alpha into 255.
    currentSettings.font.color = {0x10, 0x20, 0x30, 0x80};
    writeSettings(folder.folder());
    auto dialog = open();
    dialog->accept();
    EXPECT_EQ(currentSettings.font.color.a, 255);
    // The float copy has to follow the byte: 255 / 255 = 1.0, where the stored 0x80 would have
    // given about 0.5. The green value below shows that the colour itself is left as it was.
    EXPECT_FLOAT_EQ(currentSettings.font.colorFloat[3], 1.0f);
    EXPECT_EQ(currentSettings.font.color.g, 0x20);

    dialog = open();
    // Cancelling the colour dialog changes nothing; picking red shows it on the button and preview.
    dialogtest::whenWindowShown("QColorDialog",
                                [](QWidget* w) { static_cast<QColorDialog*>(w)->reject(); });
    // The click opens the colour dialog and returns once that has closed. The callback that closes
    // it is therefore registered before the click; in the other order the test would hang.
    find<QPushButton>(*dialog, "PickFontColorButton")->click();
    // The three bytes set at the start, 0x10, 0x20 and 0x30, without the alpha.
    EXPECT_EQ(find<QPushButton>(*dialog, "PickFontColorButton")->styleSheet(), "color:#102030");
    dialogtest::whenWindowShown("QColorDialog", [](QWidget* w) {
        auto* chooser = static_cast<QColorDialog*>(w);
        chooser->setCurrentColor(Qt::red);
        chooser->accept();
    });
    find<QPushButton>(*dialog, "PickFontColorButton")->click();
    EXPECT_EQ(find<QPushButton>(*dialog, "PickFontColorButton")->styleSheet(), "color:#ff0000");
    // The preview has to take the picked colour for its text and keep a black background, so both
    // palette roles are checked.
    const QPalette preview = find<QLabel>(*dialog, "fontPreviewLabel")->palette();
    EXPECT_EQ(preview.color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(preview.color(QPalette::Window), QColor(Qt::black));
    dialog->accept();
    // Reads the file again, so the values below come from what was saved and not from what
    // accept() left in memory.
    loadSettings(folder.folder());
    EXPECT_EQ(currentSettings.font.color.r, 255);
    EXPECT_EQ(currentSettings.font.color.g, 0);
    EXPECT_EQ(currentSettings.font.color.a, 255);
}

TEST_F(ConfigDialogTest, CancelWritesNothing) {
    // The whole text of the file is compared, so a stray key written by opening or cancelling the
    // dialog would be noticed too.
    const std::string before = folder.iniText();
    auto dialog = open();
    find<QCheckBox>(*dialog, "vSyncCheckBox")->setChecked(true);
    dialog->reject();
    EXPECT_FALSE(dialog->isAccepted());
    EXPECT_EQ(folder.iniText(), before);
    // A ticked box stays in the widget until the dialog is accepted, so the value in memory has to
    // be unchanged as well.
    EXPECT_EQ(currentSettings.video.verticalSync, 0);
}

TEST_F(ConfigDialogTest, ValuesOutsideTheWidgetsAreKeptOrClamped) {
    // There are two kinds of bad value here. The first three match no button of their group and
    // have to survive a save unchanged. The factor, gamma, cache size and font size lie beyond the
    // range of their widgets and are saved at the limit. The window size of 1000 x 700 is valid
    // but chosen to be unusual, and has to be kept.
    currentSettings.texture.bilinearMode = 5;
    currentSettings.graphics2D.bgMode = 7;
    currentSettings.onScreenDisplay.osdPos = 3;
    currentSettings.frameBufferEmulation.nativeResFactor = 40;
    currentSettings.gammaCorrection.level = 5.5f;
    // 2000 MiB is 2097152000 bytes, above the widget's limit of 999 but still below 2147483647, so
    // the product fits a signed 32-bit integer.
    currentSettings.textureFilter.txCacheSize = 2000 * 1048576;
    currentSettings.font.size = 200;
    currentSettings.video.windowedWidth = 1000;
    currentSettings.video.windowedHeight = 700;
    currentSettings.video.multisampling = 8;
    writeSettings(folder.folder());
    auto dialog = open();
    // A value without a button leaves the whole group unchecked. That is how the dialog can save
    // the old value: with a default button checked instead, accepting would overwrite the 5 or the
    // 7.
    EXPECT_FALSE(find<QRadioButton>(*dialog, "blnrStandardRadioButton")->isChecked());
    EXPECT_FALSE(find<QRadioButton>(*dialog, "blnr3PointRadioButton")->isChecked());
    EXPECT_FALSE(find<QRadioButton>(*dialog, "bgModeOnePieceRadioButton")->isChecked());
    EXPECT_FALSE(find<QRadioButton>(*dialog, "bgModeStrippedRadioButton")->isChecked());
    EXPECT_EQ(find<QSlider>(*dialog, "resolutionFactorSlider")->value(), 16);
    EXPECT_EQ(find<QDoubleSpinBox>(*dialog, "gammaLevelSpinBox")->value(), 4.0);
    EXPECT_EQ(find<QSpinBox>(*dialog, "textureFilterCacheSpinBox")->value(), 999);
    EXPECT_EQ(find<QSpinBox>(*dialog, "fontSizeSpinBox")->value(), 99);
    EXPECT_EQ(find<QComboBox>(*dialog, "windowedResolutionComboBox")->currentText(), "1000 x 700");
    // The slider shows the exponent and the label the number: 2^3 = 8.
    EXPECT_EQ(find<QSlider>(*dialog, "aliasingSlider")->value(), 3);
    EXPECT_EQ(find<QLabel>(*dialog, "aliasingLabelVal")->text(), "8");
    // The value 3 is the sum of the values of the top left and top buttons, 1 and 2, yet neither
    // may light up: a button stands for exactly one value.
    for (const char* name : {"topLeftPushButton", "topPushButton", "topRightPushButton",
                             "bottomLeftPushButton", "bottomPushButton", "bottomRightPushButton"})
        EXPECT_FALSE(find<QPushButton>(*dialog, name)->isChecked()) << name;
    // These three positions can't be chosen in the dialog, so they are tested for being disabled
    // and not for being unchecked.
    for (const char* name : {"leftPushButton", "rightPushButton", "centerPushButton"})
        EXPECT_FALSE(find<QPushButton>(*dialog, name)->isEnabled()) << name;
    find<QCheckBox>(*dialog, "fxaaCheckBox")->setChecked(true);
    dialog->accept();
    EXPECT_EQ(profileValue("texture/bilinearMode"), "5");
    EXPECT_EQ(profileValue("graphics2D/bgMode"), "7");
    EXPECT_EQ(profileValue("onScreenDisplay/osdPos"), "3");
    EXPECT_EQ(profileValue("frameBufferEmulation/nativeResFactor"), "16");
    EXPECT_EQ(profileValue("gammaCorrection/level"), "4");
    // The clamped number of mebibytes is turned back into bytes: 999 * 1048576 = 1047527424.
    EXPECT_EQ(profileValue("textureFilter/txCacheSize"), QString::number(999 * 1048576));
    EXPECT_EQ(profileValue("font/size"), "99");
    EXPECT_EQ(profileValue("video/windowedWidth"), "1000");
    EXPECT_EQ(profileValue("video/windowedHeight"), "700");
    // FXAA turns multisampling off whatever the slider shows.
    EXPECT_EQ(profileValue("video/multisampling"), "0");

    dialog = open();
    // A size that the dialog doesn't accept. It is ignored without stopping the save, so the width
    // from the previous save, 1000, stays in the file.
    find<QComboBox>(*dialog, "windowedResolutionComboBox")->setEditText("299 x 200");
    dialog->accept();
    EXPECT_EQ(profileValue("video/windowedWidth"), "1000");
}

TEST_F(ConfigDialogTest, DisplayModesListEachThirtyTwoBitSizeOnceWithItsRatio) {
    auto dialog = open();
    auto* modes = find<QComboBox>(*dialog, "fullScreenResolutionComboBox");
    // 1920 x 1080 occurs three times in fakeModes and is listed once; 1600 x 900 is missing
    // because its only mode has 16 bits. 1366 x 768 is not exactly 16:9 (1.7786 against 1.7778)
    // but close enough for the label, while 2560 x 1080 matches no known ratio and stands alone.
    EXPECT_EQ(comboItems(modes),
              (QStringList{"1920 x 1080 (16:9)", "1280 x 800 (16:10)", "1280 x 1024 (5:4)",
                           "1366 x 768 (16:9)", "2560 x 1080", "640 x 480 (4:3)"}));
    // The defaults ask for 640 x 480 at 60 Hz.
    EXPECT_EQ(modes->currentText(), "640 x 480 (4:3)");
    auto* rates = find<QComboBox>(*dialog, "fullScreenRefreshRateComboBox");
    EXPECT_EQ(comboItems(rates), (QStringList{"60 Hz", "72 Hz"}));
    EXPECT_EQ(rates->currentText(), "60 Hz");
    // Another resolution lists its own rates and takes the last one.
    modes->setCurrentIndex(0);
    // Here the source has 60, 50 and 60 again. The repeated rate is dropped and the rest keep the
    // order of the source, unsorted, so the last one is the lower.
    EXPECT_EQ(comboItems(rates), (QStringList{"60 Hz", "50 Hz"}));
    EXPECT_EQ(rates->currentText(), "50 Hz");

    currentSettings.video.fullscreenWidth = 800;
    currentSettings.video.fullscreenHeight = 600;
    writeSettings(folder.folder());
    dialog = open();
    // A saved size that the display doesn't offer falls back to the first entry of the list.
    EXPECT_EQ(find<QComboBox>(*dialog, "fullScreenResolutionComboBox")->currentIndex(), 0);
}

TEST_F(ConfigDialogTest, ManyDisplayModesStayWithinTheTable) {
    // Builds 40 sizes with 40 rates each, 1600 modes in all. Widths run from 640 to 679 and rates
    // from 50 to 89, so both the list of sizes and the list of rates for one size exceed 32.
    platform::setDisplayModeSource([] {
        std::vector<DisplayMode> modes;
        for (u32 i = 0; i < 40; ++i)
            for (u32 rate = 50; rate < 90; ++rate)
                modes.push_back({32, 640 + i, 480, rate});
        return modes;
    });
    auto dialog = open();
    auto* modes = find<QComboBox>(*dialog, "fullScreenResolutionComboBox");
    EXPECT_EQ(modes->count(), 32);
    EXPECT_EQ(find<QComboBox>(*dialog, "fullScreenRefreshRateComboBox")->count(), 32);
    // The last entry that was kept: 640 + 31 = 671. Saving it shows that the end of the table is
    // usable and maps to the right mode.
    modes->setCurrentIndex(31);
    dialog->accept();
    EXPECT_EQ(profileValue("video/fullscreenWidth"), "671");
    platform::setDisplayModeSource(fakeModes);

    // With no modes at all there is nothing to select, and the saved resolution has to stay as it
    // is. The expected 671 is the value written by the first half of this test.
    platform::setDisplayModeSource([] { return std::vector<DisplayMode>{}; });
    dialog = open();
    dialog->accept();
    EXPECT_EQ(profileValue("video/fullscreenWidth"), "671");
    // Later tests expect the usual modes, and the source outlives this fixture.
    platform::setDisplayModeSource(fakeModes);
}

TEST_F(ConfigDialogTest, EnablingRulesFollowTheirSwitches) {
    // Starts with everything restricted: frame buffer off, its information off, and a factor of 1.
    // The colour chunk is switched on so that its box is shown to be disabled in spite of being
    // set. The rest of the test lifts these restrictions one at a time, so the order of its blocks
    // matters.
    currentSettings.frameBufferEmulation.enable = 0;
    currentSettings.frameBufferEmulation.fbInfoDisabled = 1;
    currentSettings.frameBufferEmulation.fbInfoReadColorChunk = 1;
    currentSettings.frameBufferEmulation.nativeResFactor = 1;
    writeSettings(folder.folder());
    auto dialog = open();
    // isVisible() is true only when the widget and all its parents are shown, so the dialog has to
    // be on screen for those checks. isHidden() reports whether the widget itself was hidden and
    // also works for pages that are not in front.
    dialog->show();
    EXPECT_FALSE(find<QWidget>(*dialog, "frameBufferOptionsFrame")->isEnabled());
    EXPECT_FALSE(find<QWidget>(*dialog, "factorFrame")->isEnabled());
    EXPECT_TRUE(find<QWidget>(*dialog, "frameBufferInfoFrame")->isVisible());
    EXPECT_FALSE(find<QWidget>(*dialog, "readColorChunkCheckBox")->isEnabled());
    EXPECT_TRUE(find<QWidget>(*dialog, "factorSliderFrame")->isHidden());
    auto* tabs = find<QTabWidget>(*dialog, "tabWidget");
    // The second notice is on this page, and it counts as visible only while the page is the
    // current one.
    tabs->setCurrentIndex(1);
    EXPECT_TRUE(find<QWidget>(*dialog, "frameBufferInfoFrame2")->isVisible());

    find<QCheckBox>(*dialog, "frameBufferCheckBox")->setChecked(true);
    EXPECT_TRUE(find<QWidget>(*dialog, "frameBufferOptionsFrame")->isEnabled());
    EXPECT_FALSE(find<QWidget>(*dialog, "frameBufferInfoFrame2")->isVisible());
    EXPECT_FALSE(find<QWidget>(*dialog, "nativeRes2DFrame")->isEnabled());
    // Two switches guard this box. The frame buffer is on by now but its information is still off,
    // so the box stays disabled until the next step turns that on.
    EXPECT_FALSE(find<QWidget>(*dialog, "readColorChunkCheckBox")->isEnabled());
    find<QCheckBox>(*dialog, "fbInfoEnableCheckBox")->setChecked(true);
    EXPECT_TRUE(find<QWidget>(*dialog, "readColorChunkCheckBox")->isEnabled());

    // The caption gains a colon when the options belonging to it appear below, so text and
    // visibility have to change together.
    auto* overscan = find<QCheckBox>(*dialog, "overscanCheckBox");
    EXPECT_EQ(overscan->text(), "Overscan");
    EXPECT_TRUE(find<QWidget>(*dialog, "overscanTabWidget")->isHidden());
    overscan->setChecked(true);
    EXPECT_EQ(overscan->text(), "Overscan:");
    EXPECT_FALSE(find<QWidget>(*dialog, "overscanTabWidget")->isHidden());

    EXPECT_TRUE(find<QWidget>(*dialog, "aliasingFrame")->isEnabled());
    find<QCheckBox>(*dialog, "n64DepthCompareCheckBox")->setChecked(true);
    EXPECT_FALSE(find<QWidget>(*dialog, "aliasingFrame")->isEnabled());
    EXPECT_FALSE(find<QWidget>(*dialog, "aliasingWarningFrame")->isHidden());
    // A disabled slider refuses the user but not setValue(), and its label has to follow all the
    // same: position 3 gives 8.
    find<QSlider>(*dialog, "aliasingSlider")->setValue(3);
    EXPECT_EQ(find<QLabel>(*dialog, "aliasingLabelVal")->text(), "8");

    EXPECT_FALSE(find<QWidget>(*dialog, "texturePackOptionsFrame")->isEnabled());
    find<QCheckBox>(*dialog, "texturePackOnCheckBox")->setChecked(true);
    EXPECT_TRUE(find<QWidget>(*dialog, "texturePackOptionsFrame")->isEnabled());

    EXPECT_FALSE(find<QWidget>(*dialog, "gammaLevelSpinBox")->isEnabled());
    find<QCheckBox>(*dialog, "gammaCorrectionCheckBox")->setChecked(true);
    EXPECT_TRUE(find<QWidget>(*dialog, "gammaLevelSpinBox")->isEnabled());

    find<QRadioButton>(*dialog, "factor0xRadioButton")->click();
    // The correction of texture rectangles can't be chosen while 2D elements are drawn at native
    // resolution.
    find<QCheckBox>(*dialog, "nativeRes2D_checkBox")->setChecked(true);
    EXPECT_FALSE(find<QWidget>(*dialog, "fixTexrectFrame")->isEnabled());

    auto* windowed = find<QComboBox>(*dialog, "windowedResolutionComboBox");
    // Choosing this entry has to leave the edit field empty, ready for a size to be typed, and not
    // show the word "Custom" as if it were one.
    windowed->addItem("Custom");
    windowed->setCurrentIndex(windowed->count() - 1);
    EXPECT_EQ(windowed->currentText(), "");
}

TEST_F(ConfigDialogTest, RunningGameWithPerGameSettingsSavesTheGameOnly) {
    // Kept to prove that saving for a game leaves the profile file untouched, down to the last
    // character.
    const std::string before = folder.iniText();
    auto dialog = open("KITE VALLEY 64");
    dialog->show();
    EXPECT_EQ(dialog->windowTitle(), "Vantorix Settings for KITE VALLEY 64");
    EXPECT_TRUE(find<QWidget>(*dialog, "customSettingsWarningFrame")->isVisible());
    // These controls act on the profiles, which are not what is being edited while a game with its
    // own settings runs.
    for (const char* name : {"customSettingsCheckBox", "profilesComboBox", "addProfilePushButton",
                             "removeProfilePushButton"})
        EXPECT_FALSE(find<QWidget>(*dialog, name)->isEnabled()) << name;
    find<QCheckBox>(*dialog, "vSyncCheckBox")->setChecked(true);
    dialog->accept();
    EXPECT_TRUE(dialog->isAccepted());
    EXPECT_EQ(folder.iniText(), before);
    // Per-game values live in a file of their own, in a group named after the ROM. It is read
    // through QSettings and not as text because the INI format escapes the spaces in the group
    // name.
    QSettings custom(QString::fromStdString((folder.path() / "Vantorix.custom.ini").string()),
                     QSettings::IniFormat);
    EXPECT_EQ(custom.value("KITE VALLEY 64/video/verticalSync").toString(), "1")
        << custom.allKeys().join(",").toStdString();

    // A later dialog for the game shows the game's value.
    dialog = open("KITE VALLEY 64");
    // The profile still has the value off, so a ticked box can only come from the per-game load in
    // open().
    EXPECT_TRUE(find<QCheckBox>(*dialog, "vSyncCheckBox")->isChecked());
}

TEST_F(ConfigDialogTest, RunningGameWithoutPerGameSettingsSavesTheProfile) {
    // The only difference from the previous test: with this switch off, the same ROM name leads to
    // the plain title, no warning, and a save to the profile.
    currentSettings.generalEmulation.enableCustomSettings = 0;
    writeSettings(folder.folder());
    auto dialog = open("KITE VALLEY 64");
    dialog->show();
    EXPECT_EQ(dialog->windowTitle(), "Vantorix Settings");
    EXPECT_FALSE(find<QWidget>(*dialog, "customSettingsWarningFrame")->isVisible());
    // A running game locks the choice of profile even when the profile is what gets saved.
    EXPECT_FALSE(find<QWidget>(*dialog, "profilesComboBox")->isEnabled());
    find<QCheckBox>(*dialog, "vSyncCheckBox")->setChecked(true);
    dialog->accept();
    EXPECT_EQ(profileValue("video/verticalSync"), "1");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Vantorix.custom.ini"));
}

TEST_F(ConfigDialogTest, ProfilesAreAddedRefusedSwitchedAndRemoved) {
    auto dialog = open();
    auto* profiles = find<QComboBox>(*dialog, "profilesComboBox");
    auto* remove = find<QPushButton>(*dialog, "removeProfilePushButton");
    // "User" can't be removed, so the button is disabled as long as it is the current profile.
    EXPECT_EQ(comboItems(profiles), QStringList{"User"});
    EXPECT_FALSE(remove->isEnabled());

    profiles->setEditText("");
    // The answer is arranged before the click, since the click doesn't return until the message
    // box is closed. The record returned is filled in when the box appears and is read afterwards.
    auto seen = dialogtest::answerNextMessageBox(QMessageBox::Ok);
    find<QPushButton>(*dialog, "addProfilePushButton")->click();
    EXPECT_TRUE(seen->shown);
    EXPECT_EQ(seen->title, "Cannot add profile");
    EXPECT_EQ(seen->text, "Empty profile name.");

    // A new profile takes the values in memory and becomes current.
    find<QCheckBox>(*dialog, "vSyncCheckBox")->setChecked(true);
    // Ticking the box doesn't change currentSettings before OK, and a new profile is made from
    // memory. The value is therefore set here directly; without this line the new profile would be
    // stored with 0.
    currentSettings.video.verticalSync = 1;
    profiles->setEditText("Fast");
    find<QPushButton>(*dialog, "addProfilePushButton")->click();
    EXPECT_EQ(comboItems(profiles), (QStringList{"User", "Fast"}));
    EXPECT_EQ(profiles->currentText(), "Fast");
    EXPECT_TRUE(remove->isEnabled());
    // Adding a profile is written at once, without OK: both the current name and the new profile's
    // values are already in the file.
    EXPECT_EQ(iniValue("profile"), "Fast");
    EXPECT_EQ(iniValue("Fast/video/verticalSync"), "1");

    // Taken after the successful add, so the comparison below covers the refused one alone.
    const std::string before = folder.iniText();
    profiles->setEditText("Fast");
    seen = dialogtest::answerNextMessageBox(QMessageBox::Ok);
    find<QPushButton>(*dialog, "addProfilePushButton")->click();
    EXPECT_EQ(seen->title, "Cannot add profile");
    EXPECT_EQ(seen->text, "Profile \"Fast\" already exists.");
    EXPECT_EQ(folder.iniText(), before);

    // Picking a profile loads it at once.
    profiles->setCurrentIndex(0);
    EXPECT_EQ(iniValue("profile"), "User");
    // "User" was never saved with vertical sync on, so the box has to clear. This shows that the
    // widgets were reloaded and not just the name changed.
    EXPECT_FALSE(find<QCheckBox>(*dialog, "vSyncCheckBox")->isChecked());

    // Removing asks first; Cancel keeps the profile.
    profiles->setCurrentIndex(1);
    seen = dialogtest::answerNextMessageBox(QMessageBox::Cancel);
    remove->click();
    EXPECT_EQ(seen->title, "Remove profile");
    EXPECT_EQ(seen->text, "Are you sure you want to remove profile \"Fast\"");
    EXPECT_EQ(profiles->count(), 2);
    seen = dialogtest::answerNextMessageBox(QMessageBox::Yes);
    remove->click();
    EXPECT_TRUE(seen->shown);
    EXPECT_EQ(comboItems(profiles), QStringList{"User"});
    EXPECT_FALSE(remove->isEnabled());
    // The removed profile was the current one, so the file has to name "User" again and not a
    // profile that no longer exists.
    EXPECT_EQ(iniValue("profile"), "User");
    std::unique_ptr<QSettings> file(folder.open());
    // childGroups() lists only the sections at the top level, so this proves that all keys of the
    // removed profile are gone. Single keys such as "profile" don't count as groups.
    EXPECT_EQ(file->childGroups(), QStringList{"User"});
}

TEST_F(ConfigDialogTest, RestoreDefaultsAsksAndKeepsThePerGameSwitchAndTheGameFixes) {
    currentSettings.generalEmulation.enableCustomSettings = 0;
    currentSettings.video.verticalSync = 1;
    writeSettings(folder.folder());
    auto dialog = open();
    // Set in memory after the dialog is open, and never written to the file by this test. The
    // reset has to carry it over, since a running game may depend on it.
    currentSettings.generalEmulation.gameHacks = 0x40;
    auto* restore =
        find<QDialogButtonBox>(*dialog, "buttonBox")->button(QDialogButtonBox::RestoreDefaults);

    auto seen = dialogtest::answerNextMessageBox(QMessageBox::Cancel);
    restore->click();
    EXPECT_EQ(seen->title, "Restore Defaults");
    EXPECT_EQ(seen->text, "Are you sure you want to reset all settings to default?");
    EXPECT_TRUE(find<QCheckBox>(*dialog, "vSyncCheckBox")->isChecked());
    EXPECT_EQ(currentSettings.video.verticalSync, 1);

    // The question offers its own Restore Defaults button, so the answer is that one and not Yes.
    seen = dialogtest::answerNextMessageBox(QMessageBox::RestoreDefaults);
    restore->click();
    EXPECT_TRUE(seen->shown);
    EXPECT_FALSE(find<QCheckBox>(*dialog, "vSyncCheckBox")->isChecked());
    // Unlike a ticked box, a reset changes currentSettings right away. The per-game switch stays
    // at 0 although its default is on, which shows that it was carried over and not reset.
    EXPECT_EQ(currentSettings.video.verticalSync, 0);
    EXPECT_EQ(currentSettings.generalEmulation.enableCustomSettings, 0);
    EXPECT_FALSE(find<QCheckBox>(*dialog, "customSettingsCheckBox")->isChecked());
    EXPECT_EQ(currentSettings.generalEmulation.gameHacks, 0x40u);
    // Nothing is written before OK.
    EXPECT_EQ(profileValue("video/verticalSync"), "1");
    // The variable is global, so the value is cleared to keep it out of the following tests.
    currentSettings.generalEmulation.gameHacks = 0;
}

TEST_F(ConfigDialogTest, AFailedSaveIsReportedAndKeepsTheDialogOpen) {
    auto dialog = open();
    dialog->show();
    // Some systems and accounts ignore the permissions, and then the save would succeed. The skip
    // leaves the test here, before the file's own permissions are changed.
    if (!settingstest::makeReadOnly(folder.path()))
        GTEST_SKIP() << "the folder cannot be made read-only here";
    // The folder's permissions stop new files and replacement by renaming, but an existing file
    // could still be written in place, so it is made read-only as well.
    std::filesystem::permissions(folder.iniPath(), std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    find<QCheckBox>(*dialog, "vSyncCheckBox")->setChecked(true);
    auto seen = dialogtest::answerNextMessageBox(QMessageBox::Ok);
    find<QDialogButtonBox>(*dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    // Restored before the first expectation, so that the second save can succeed and the folder
    // can be deleted whatever the checks say.
    settingstest::makeWritable(folder.path());
    std::filesystem::permissions(folder.iniPath(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    EXPECT_TRUE(seen->shown);
    EXPECT_EQ(seen->title, "Cannot save settings");
    EXPECT_FALSE(dialog->isAccepted());
    EXPECT_TRUE(dialog->isVisible());
    // With the folder writable again, OK saves and closes.
    find<QDialogButtonBox>(*dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    EXPECT_TRUE(dialog->isAccepted());
    EXPECT_FALSE(dialog->isVisible());
    // The box was ticked only once, before the failed attempt. Finding 1 here shows that the
    // failure didn't discard the user's changes.
    EXPECT_EQ(profileValue("video/verticalSync"), "1");
}

TEST_F(ConfigDialogTest, LanguageListNamesTheTranslationFiles) {
    // The copy is asserted because everything below depends on it. QFile::copy never overwrites
    // and returns false if the target exists; the folder is new for this test, so it doesn't.
    ASSERT_TRUE(QFile::copy(QString::fromLatin1(VANTORIX_TRANSLATION_FILE),
                            folder.folder() + "/vantorix_de.qm"));
    // Has the right prefix but the wrong extension, so it must not turn up in the list.
    testsupport::writeFile(folder.path() / "vantorix_readme.txt", "not a translation");
    currentSettings.translation = "vantorix_de.qm";
    writeSettings(folder.folder());
    auto dialog = open();
    auto* languages = find<QComboBox>(*dialog, "translationsComboBox");
    // English needs no file and comes first. The translation is shown under its language's own
    // name and not its file name.
    EXPECT_EQ(comboItems(languages), (QStringList{"English", "Deutsch"}));
    EXPECT_EQ(languages->currentIndex(), 1);
    languages->setCurrentIndex(0);
    dialog->accept();
    // English is stored as an empty name. The second half of the test goes the other way, from
    // English back to the file.
    EXPECT_EQ(iniValue("translation"), "");
    dialog = open();
    find<QComboBox>(*dialog, "translationsComboBox")->setCurrentIndex(1);
    dialog->accept();
    EXPECT_EQ(iniValue("translation"), "vantorix_de.qm");
}

TEST_F(ConfigDialogTest, FontListShowsTheFamiliesAndSelectsTheConfiguredFile) {
    // The test relies on this font being among those the dialog finds on the system.
    currentSettings.font.name = "DejaVuSans.ttf";
    writeSettings(folder.folder());
    auto dialog = open();
    auto* tree = find<QTreeWidget>(*dialog, "fontTreeWidget");
    // The fonts are listed only when the OSD page is first opened, so the tree is empty until then
    // and opening the dialog doesn't wait for the search.
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    find<QTabWidget>(*dialog, "tabWidget")->setCurrentIndex(4);
    ASSERT_GT(tree->topLevelItemCount(), 0);
    QTreeWidgetItem* current = tree->currentItem();
    ASSERT_NE(current, nullptr);
    // The tree has two levels, families with their files below. The configured file is selected,
    // and its family has to be expanded for the selection to be seen.
    EXPECT_EQ(current->text(0), "DejaVuSans.ttf");
    ASSERT_NE(current->parent(), nullptr);
    EXPECT_EQ(current->parent()->text(0), "DejaVu Sans");
    EXPECT_TRUE(current->parent()->isExpanded());
    EXPECT_EQ(find<QLabel>(*dialog, "fontPreviewLabel")->font().family(), "DejaVu Sans");
    // Strictly less, so this checks both that the families are sorted and that none is listed
    // twice.
    for (int i = 1; i < tree->topLevelItemCount(); ++i)
        EXPECT_LT(tree->topLevelItem(i - 1)->text(0), tree->topLevelItem(i)->text(0));

    // A family stands for its first file.
    QTreeWidgetItem* family = tree->topLevelItem(0);
    tree->setCurrentItem(family);
    // A family's name is not a file and can't be saved as the font, so selecting it puts its first
    // file into the edit field, and that is what OK writes.
    EXPECT_EQ(find<QLineEdit>(*dialog, "fontLineEdit")->text(), family->child(0)->text(0));
    dialog->accept();
    EXPECT_EQ(profileValue("font/name"), family->child(0)->text(0));
}

} // namespace

namespace {

// The runner holds the worker back for the whole run, whoever calls it, and puts the mark back.
TEST_F(ConfigDialogTest, TheRunnerMarksTheDialogOpenWhileItRuns) {
    // Kept in a variable because the runner receives a bare pointer into it, which has to stay
    // valid throughout both calls.
    const std::wstring wide = folder.wideFolder();
    // Both starting states are needed: with false alone, a runner that simply cleared the mark at
    // the end would pass too.
    for (bool markedBefore : {false, true}) {
        configDialogOpen = markedBefore;
        bool markedDuring = false;
        // The callback captures locals by reference. That works because it runs inside
        // showSettingsDialog(), which returns only after the click on OK has closed the dialog.
        dialogtest::whenWindowShown("ConfigDialog", [&](QWidget* dialog) {
            markedDuring = configDialogOpen;
            find<QDialogButtonBox>(*dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
        bool accepted = false;
        showSettingsDialog(wide.c_str(), nullptr, &accepted);
        EXPECT_TRUE(accepted);
        EXPECT_TRUE(markedDuring);
        EXPECT_EQ(configDialogOpen.load(), markedBefore);
        // The host's own application (this test's) is reused, not replaced.
        EXPECT_NE(QCoreApplication::instance(), nullptr);
    }
    // The second pass ends with the mark set, as it should, so it is cleared here for whatever
    // runs next.
    configDialogOpen = false;
}

} // namespace

namespace {

// Per-game settings are on by default, so only the empty name can keep the dialog in profile mode.
// The remove button is left out of the list below because it is disabled anyway while "User" is
// current.
TEST_F(ConfigDialogTest, AnEmptyRomNameMeansNoGame) {
    auto dialog = open("");
    dialog->show();
    EXPECT_EQ(dialog->windowTitle(), "Vantorix Settings");
    EXPECT_FALSE(find<QWidget>(*dialog, "customSettingsWarningFrame")->isVisible());
    for (const char* name : {"customSettingsCheckBox", "profilesComboBox", "addProfilePushButton"})
        EXPECT_TRUE(find<QWidget>(*dialog, name)->isEnabled()) << name;
    dialog->accept();
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Vantorix.custom.ini"));
}

TEST_F(ConfigDialogTest, PathLabelsChangeOnlyTheirOwnPathAndOnlyWhenTheyFit) {
    auto dialog = open();
    const QString pack = find<QLabel>(*dialog, "txPathLabel")->text();
    const QString dump = find<QLabel>(*dialog, "txDumpPathLabel")->text();
    // The test needs a real path to start from; with an empty one, "kept" and "cleared" would look
    // the same at the end.
    ASSERT_FALSE(pack.isEmpty());
    // Browsing and cancelling the folder chooser leaves the label.
    dialogtest::whenWindowShown("QFileDialog",
                                [](QWidget* chooser) { static_cast<QDialog*>(chooser)->reject(); });
    find<QPushButton>(*dialog, "texPackPathButton")->click();
    EXPECT_EQ(find<QLabel>(*dialog, "txPathLabel")->text(), pack);

    // One save covers three cases: an empty path is ignored and the old one kept, a normal path is
    // written, and one of 301 characters is too long and also leaves the old one. The expectations
    // show that a refused path doesn't affect its neighbours.
    find<QLabel>(*dialog, "txPathLabel")->setText("");
    find<QLabel>(*dialog, "txCachePathLabel")->setText("/srv/cache");
    find<QLabel>(*dialog, "txDumpPathLabel")->setText("/" + QString(300, 'd'));
    dialog->accept();
    EXPECT_EQ(profileValue("textureFilter/txPath"), pack);
    EXPECT_EQ(profileValue("textureFilter/txCachePath"), "/srv/cache");
    EXPECT_EQ(profileValue("textureFilter/txDumpPath"), dump);
}

TEST_F(ConfigDialogTest, CacheSizeIsShownInWholeMebibytes) {
    // Just under one mebibyte: 1000000 / 1048576 is about 0.95, which is cut to 0 and not rounded
    // to 1. Accepting then stores the number shown, so the part below a whole mebibyte is not
    // kept.
    currentSettings.textureFilter.txCacheSize = 1000000;
    writeSettings(folder.folder());
    auto dialog = open();
    EXPECT_EQ(find<QSpinBox>(*dialog, "textureFilterCacheSpinBox")->value(), 0);
    dialog->accept();
    EXPECT_EQ(profileValue("textureFilter/txCacheSize"), "0");
}

} // namespace
