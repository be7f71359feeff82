// The configuration dialog: the fill step, the apply step, the profile controls and the tabs'
// slots.
#include "settings/dialogs/ConfigDialog.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <map>
#include <string>

#include "core/Log.h"
#include "core/SettingsRecord.h"
#include "core/platform/FontResolver.h"
#include "settings/CustomSettings.h"
#include "settings/Profiles.h"
#include "settings/SettingsFile.h"
#include "settings/dialogs/DialogRunner.h"
#include "settings/dialogs/DisplayModeTable.h"
#include "ui_ConfigDialog.h"

namespace {

// One fixed window size of the windowed list. The text is what the combo box shows, and
// applyWidgetsToSettings later parses that text rather than the two numbers, so the three fields
// of a row must agree.
struct WindowSize {
    u16 width;
    u16 height;
    const char* text;
};
// The row order is the item order in the combo box, because the fill step selects item i for row
// i. A new row's text must also match windowedSizePattern, or applyWidgetsToSettings would not
// accept the size when it is chosen.
const WindowSize windowedResolutions[] = {
    {320, 240, "320 x 240"},     {400, 300, "400 x 300"},     {480, 360, "480 x 360"},
    {640, 480, "640 x 480"},     {800, 600, "800 x 600"},     {960, 720, "960 x 720"},
    {1024, 768, "1024 x 768"},   {1152, 864, "1152 x 864"},   {1280, 960, "1280 x 960"},
    {1280, 1024, "1280 x 1024"}, {1440, 1080, "1440 x 1080"}, {1600, 1024, "1600 x 1024"},
    {1600, 1200, "1600 x 1200"}};
constexpr int windowedResolutionCount = static_cast<int>(std::size(windowedResolutions));

// Accepts widths from 300 to 7999 and heights from 200 to 3999, with at most one space on either
// side of the x. Both "1366x768" and "1366 x 768" pass, while "1366 x 99" does not.
const char* const windowedSizePattern =
    "([3-9][0-9]{2}|[1-7][0-9]{3}) ?x ?([2-9][0-9]{2}|[1-3][0-9]{3})";

// The record keeps the texture cache size in bytes while the spin box counts in units of this
// size, so both the fill and the apply step convert with it.
constexpr s32 MIB = 0x100000;

// No length is passed, so the array must end with a null character; the text stops there.
QString pathText(const wchar_t* path) {
    return QString::fromWCharArray(path);
}

// A chosen folder longer than the field is refused rather than cut to another folder's name.
void storePath(wchar_t (&field)[SETTINGS_PATH_LENGTH], const QString& text, const char* what) {
    // An empty label means that there is nothing to store, so the path already in the record
    // stays.
    if (text.isEmpty())
        return;
    const std::wstring value = text.toStdWString();
    // The comparison is >= because the field also needs room for the closing null: the longest
    // text accepted has SETTINGS_PATH_LENGTH - 1 characters, the number given in the message.
    if (value.size() >= SETTINGS_PATH_LENGTH) {
        logMessage(LOG_LEVEL_ERROR,
                   "The %s \"%s\" is longer than %d characters; the old one is kept\n", what,
                   text.toUtf8().constData(), SETTINGS_PATH_LENGTH - 1);
        return;
    }
    setSettingsPath(field, value);
}

} // namespace

// Shows what currentSettings holds at this moment. The language and profile lists stay unfilled
// until setSettingsFolder names the folder to search, and the controls that depend on a running
// game wait for setRunningRomName.
ConfigDialog::ConfigDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), ui(new Ui::ConfigDialog) {
    // Must come first: it creates the widgets and connects the on_<widget>_<signal> slots by name.
    // The fill step below therefore already runs those slots.
    ui->setupUi(this);
    loadWidgetsFromSettings();
}

// Frees only the structure of widget pointers; the widgets themselves are children of the dialog
// and go with it.
ConfigDialog::~ConfigDialog() {
    delete ui;
}

// Copies the record into the widgets, the reverse of applyWidgetsToSettings, so a setting added to
// one needs its line in the other. It runs again after a profile change and after a reset to
// defaults, so it has to work on widgets that are already filled. Setting a widget can run its
// slot, which is why the order matters in several places.
void ConfigDialog::loadWidgetsFromSettings() {
    const SettingsRecord& settings = currentSettings;

    // Video tab.
    ui->windowedResolutionComboBox->clear();
    // Remembers whether the stored size is one of the fixed rows.
    bool listed = false;
    for (int i = 0; i < windowedResolutionCount; ++i) {
        ui->windowedResolutionComboBox->addItem(QString::fromLatin1(windowedResolutions[i].text));
        if (windowedResolutions[i].width == settings.video.windowedWidth &&
            windowedResolutions[i].height == settings.video.windowedHeight) {
            ui->windowedResolutionComboBox->setCurrentIndex(i);
            listed = true;
        }
    }
    // A size outside the table, such as 1366 x 768, is shown as free text in the same form as the
    // rows, so that the apply step can parse it the same way.
    if (!listed)
        ui->windowedResolutionComboBox->setEditText(QStringLiteral("%1 x %2")
                                                        .arg(settings.video.windowedWidth)
                                                        .arg(settings.video.windowedHeight));
    // The apply step asks this validator again before it stores the size, so a half-typed size
    // does not reach the record.
    ui->windowedResolutionComboBox->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QString::fromLatin1(windowedSizePattern)), this));

    // setChecked alone sends no signal when the box already has the wanted state. Inverting it
    // first makes toggled fire at least once, and the last signal carries the final state: with
    // the box and the record both off, the slot sees on, then off; with the record on, it sees on
    // once. The other toggle and setChecked pairs below work the same way.
    ui->overscanCheckBox->toggle();
    ui->overscanCheckBox->setChecked(settings.frameBufferEmulation.enableOverscan != 0);
    ui->overscanNtscLeftSpinBox->setValue(settings.frameBufferEmulation.overscanNtscLeft);
    ui->overscanNtscRightSpinBox->setValue(settings.frameBufferEmulation.overscanNtscRight);
    ui->overscanNtscTopSpinBox->setValue(settings.frameBufferEmulation.overscanNtscTop);
    ui->overscanNtscBottomSpinBox->setValue(settings.frameBufferEmulation.overscanNtscBottom);
    ui->overscanPalLeftSpinBox->setValue(settings.frameBufferEmulation.overscanPalLeft);
    ui->overscanPalRightSpinBox->setValue(settings.frameBufferEmulation.overscanPalRight);
    ui->overscanPalTopSpinBox->setValue(settings.frameBufferEmulation.overscanPalTop);
    ui->overscanPalBottomSpinBox->setValue(settings.frameBufferEmulation.overscanPalBottom);

    // Besides the texts for the boxes, this yields the indexes of the entries to select. The rates
    // box is not filled from here but by the resolution box's slot, which runs when the modes are
    // added and selected.
    QStringList modes, rates;
    int modeIndex = 0, rateIndex = 0;
    listDisplayModes(modes, modeIndex, rates, rateIndex);
    ui->fullScreenResolutionComboBox->clear();
    ui->fullScreenResolutionComboBox->addItems(modes);
    ui->fullScreenResolutionComboBox->setCurrentIndex(modeIndex);
    // Has to follow the resolution box: that box's slot refills the rates and selects the last
    // one, and this line then replaces that choice with the stored rate.
    ui->fullScreenRefreshRateComboBox->setCurrentIndex(rateIndex);

    // The toggle makes the slot set whether the antialiasing frame is usable, even when the stored
    // value equals the box's present state.
    ui->fxaaCheckBox->toggle();
    ui->fxaaCheckBox->setChecked(settings.video.fxaa != 0);

    // Finds the slider position for a sample count: the smallest power of two that reaches it, at
    // most 2^4. A stored 4 gives position 2, 16 gives 4, and a larger count also stops at 4.
    int samples = 0;
    while (samples < 4 && settings.video.multisampling > 0 &&
           (1 << samples) < settings.video.multisampling)
        ++samples;
    // Position 0 is kept for "off". A stored count of 1 ends the loop at 0 and is raised to
    // position 1.
    ui->aliasingSlider->setValue(settings.video.multisampling == 0 ? 0 : std::max(samples, 1));
    // The slider's slot also writes this label, but it does not run when the position stays the
    // same, so the label is set here as well.
    ui->aliasingLabelVal->setText(QString::number(settings.video.multisampling));

    ui->anisotropicSlider->setValue(settings.texture.maxAnisotropy);
    ui->vSyncCheckBox->setChecked(settings.video.verticalSync != 0);
    // A stored value that is neither 1 nor 0 checks no button here, so the earlier selection stays
    // and is what the apply step will read. The other radio groups below treat unknown values
    // alike.
    if (settings.texture.bilinearMode == 1)
        ui->blnrStandardRadioButton->setChecked(true);
    else if (settings.texture.bilinearMode == 0)
        ui->blnr3PointRadioButton->setChecked(true);
    ui->halosRemovalCheckBox->setChecked(settings.texture.enableHalosRemoval != 0);
    if (settings.texture.screenShotFormat == 0)
        ui->pngRadioButton->setChecked(true);
    else if (settings.texture.screenShotFormat == 1)
        ui->jpegRadioButton->setChecked(true);

    // Emulation tab.
    ui->emulateLodCheckBox->setChecked(settings.generalEmulation.enableLOD != 0);
    ui->emulateNoiseCheckBox->setChecked(settings.generalEmulation.enableNoise != 0);
    ui->enableHWLightingCheckBox->setChecked(settings.generalEmulation.enableHWLighting != 0);
    ui->enableShadersStorageCheckBox->setChecked(settings.generalEmulation.enableShadersStorage !=
                                                 0);
    // This box decides where accept saves: to the running game's own group or to the profile.
    ui->customSettingsCheckBox->setChecked(settings.generalEmulation.enableCustomSettings != 0);
    switch (settings.graphics2D.correctTexrectCoords) {
    case 0:
        ui->fixTexrectDisableRadioButton->setChecked(true);
        break;
    case 1:
        ui->fixTexrectSmartRadioButton->setChecked(true);
        break;
    case 2:
        ui->fixTexrectForceRadioButton->setChecked(true);
        break;
    }
    if (settings.graphics2D.bgMode == 0)
        ui->bgModeOnePieceRadioButton->setChecked(true);
    else if (settings.graphics2D.bgMode == 1)
        ui->bgModeStrippedRadioButton->setChecked(true);
    ui->nativeRes2D_checkBox->toggle();
    ui->nativeRes2D_checkBox->setChecked(settings.graphics2D.enableNativeResTexrects != 0);
    ui->gammaCorrectionCheckBox->toggle();
    ui->gammaCorrectionCheckBox->setChecked(settings.gammaCorrection.force != 0);
    ui->gammaLevelSpinBox->setValue(settings.gammaCorrection.level);

    // Frame buffer tab.
    ui->frameBufferSwapComboBox->setCurrentIndex(settings.frameBufferEmulation.bufferSwapMode);
    ui->fbInfoEnableCheckBox->toggle();
    // The record stores this switch inverted: fbInfoDisabled 0 means that the box is checked.
    ui->fbInfoEnableCheckBox->setChecked(settings.frameBufferEmulation.fbInfoDisabled == 0);
    // The slot for this box reads the state of the frame buffer info box, which is why that one is
    // set first.
    ui->frameBufferCheckBox->toggle();
    ui->frameBufferCheckBox->setChecked(settings.frameBufferEmulation.enable != 0);
    // Both notices are visible only while frame buffer emulation is off.
    ui->frameBufferInfoFrame->setVisible(settings.frameBufferEmulation.enable == 0);
    ui->frameBufferInfoFrame2->setVisible(settings.frameBufferEmulation.enable == 0);
    // The stored number is used directly as the item index, here and for the other combo boxes of
    // this kind. Reordering the items in the form would change the meaning of saved settings.
    ui->copyColorBufferComboBox->setCurrentIndex(settings.frameBufferEmulation.copyToRDRAM);
    ui->copyDepthBufferComboBox->setCurrentIndex(settings.frameBufferEmulation.copyDepthToRDRAM);
    ui->RenderFBCheckBox->setChecked(settings.frameBufferEmulation.copyFromRDRAM != 0);
    // Its slot works out the antialiasing frame's state again. The FXAA box was set further up, so
    // the result takes both stored values into account.
    ui->n64DepthCompareCheckBox->toggle();
    ui->n64DepthCompareCheckBox->setChecked(settings.frameBufferEmulation.N64DepthCompare != 0);
    ui->forceDepthBufferClearCheckBox->setChecked(
        settings.frameBufferEmulation.forceDepthBufferClear != 0);

    switch (settings.frameBufferEmulation.aspect) {
    case 0:
        ui->aspectStretchRadioButton->setChecked(true);
        break;
    case 1:
        ui->aspect43RadioButton->setChecked(true);
        break;
    case 2:
        ui->aspect169RadioButton->setChecked(true);
        break;
    case 3:
        ui->aspectAdjustRadioButton->setChecked(true);
        break;
    }

    // Raises the slider's signal without moving the slider, so that its listeners run at least
    // once whichever factor is stored. The value 2 is the smallest factor that belongs to the
    // slider's button below.
    emit ui->resolutionFactorSlider->valueChanged(2);
    // Switches through the three buttons so that their toggled signals go out before the stored
    // choice is made.
    ui->factor0xRadioButton->toggle();
    ui->factor1xRadioButton->toggle();
    ui->factorXxRadioButton->toggle();
    const s32 factor = settings.frameBufferEmulation.nativeResFactor;
    if (factor == 0) {
        ui->factor0xRadioButton->setChecked(true);
    } else if (factor == 1) {
        ui->factor1xRadioButton->setChecked(true);
    } else if (factor >= 2) {
        // Factors 0 and 1 have buttons of their own, so the slider is moved only from 2 upwards
        // and otherwise keeps its position.
        ui->factorXxRadioButton->setChecked(true);
        ui->resolutionFactorSlider->setValue(factor);
    }
    ui->copyAuxBuffersCheckBox->setChecked(settings.frameBufferEmulation.copyAuxToRDRAM != 0);
    ui->readColorChunkCheckBox->setChecked(settings.frameBufferEmulation.fbInfoReadColorChunk != 0);
    ui->readDepthChunkCheckBox->setChecked(settings.frameBufferEmulation.fbInfoReadDepthChunk != 0);
    // The two chunk switches are usable only when emulation and frame buffer info are both on. The
    // slot of the emulation box applies the same rule, so a change here belongs there too.
    const bool chunksApply = settings.frameBufferEmulation.enable != 0 &&
                             settings.frameBufferEmulation.fbInfoDisabled == 0;
    ui->readColorChunkCheckBox->setEnabled(chunksApply);
    ui->readDepthChunkCheckBox->setEnabled(chunksApply);

    // Texture enhancement tab.
    ui->filterComboBox->setCurrentIndex(settings.textureFilter.txFilterMode);
    ui->enhancementComboBox->setCurrentIndex(settings.textureFilter.txEnhancementMode);
    // Turns bytes into whole mebibytes, rounded down and limited to 999: 104857600 bytes show as
    // 100. The unsigned cast turns a negative size into a very large one, so it ends at the limit
    // of 999 instead of going below zero.
    ui->textureFilterCacheSpinBox->setValue(
        std::min<u32>(static_cast<u32>(settings.textureFilter.txCacheSize) / MIB, 999));
    ui->deposterizeCheckBox->setChecked(settings.textureFilter.txDeposterize != 0);
    ui->ignoreBackgroundsCheckBox->setChecked(settings.textureFilter.txFilterIgnoreBG != 0);
    ui->texturePackOnCheckBox->toggle();
    ui->texturePackOnCheckBox->setChecked(settings.textureFilter.txHiresEnable != 0);
    ui->alphaChannelCheckBox->setChecked(settings.textureFilter.txHiresFullAlphaChannel != 0);
    ui->alternativeCRCCheckBox->setChecked(settings.textureFilter.txHresAltCRC != 0);
    ui->textureDumpCheckBox->setChecked(settings.textureFilter.txDump != 0);
    ui->force16bppCheckBox->setChecked(settings.textureFilter.txForce16bpp != 0);
    ui->compressCacheCheckBox->setChecked(settings.textureFilter.txCacheCompression != 0);
    ui->saveTextureCacheCheckBox->setChecked(settings.textureFilter.txSaveCache != 0);
    // The three labels are also the working copies of the paths: the folder buttons change their
    // text, and the apply step reads it back.
    ui->txPathLabel->setText(pathText(settings.textureFilter.txPath));
    ui->txCachePathLabel->setText(pathText(settings.textureFilter.txCachePath));
    ui->txDumpPathLabel->setText(pathText(settings.textureFilter.txDumpPath));

    // OSD tab.
    const QString fontName = QString::fromStdString(settings.font.name);
    ui->fontLineEdit->setText(fontName);
    // Until the font list is loaded, the family is taken from the file name: "sans.ttf" previews
    // the family "sans". A name without this ending is used whole.
    const int ttf = fontName.indexOf(QLatin1String(".ttf"));
    previewFont = QFont();
    previewFont.setFamily(ttf < 0 ? fontName : fontName.left(ttf));
    // A font's pixel size must be above zero, so the preview is limited to 1 to 999; the record's
    // own value is not changed here.
    previewFont.setPixelSize(std::clamp(settings.font.size, 1, 999));
    // The hidden field carries the font's file name from the record or the font tree to the apply
    // step.
    ui->fontLineEdit->hide();
    // The size box's slot applies the font; it does not run when the size is unchanged.
    if (ui->fontSizeSpinBox->value() == settings.font.size)
        ui->fontPreviewLabel->setFont(previewFont);
    ui->fontSizeSpinBox->setValue(settings.font.size);
    // No alpha is passed, so the colour is opaque. Unless another colour is picked, the apply step
    // then stores alpha 255 and its float copy 1.0.
    fontColor = QColor(settings.font.color.r, settings.font.color.g, settings.font.color.b);
    showFontColor();
    // Each position is one bit, running from left to right along the top (1, 2, 4) and then along
    // the bottom (8, 16, 32).
    switch (settings.onScreenDisplay.osdPos) {
    case 1:
        ui->topLeftPushButton->setChecked(true);
        break;
    case 2:
        ui->topPushButton->setChecked(true);
        break;
    case 4:
        ui->topRightPushButton->setChecked(true);
        break;
    case 8:
        ui->bottomLeftPushButton->setChecked(true);
        break;
    case 16:
        ui->bottomPushButton->setChecked(true);
        break;
    case 32:
        ui->bottomRightPushButton->setChecked(true);
        break;
    }
    ui->fpsCheckBox->setChecked(settings.onScreenDisplay.showFPS != 0);
    ui->visCheckBox->setChecked(settings.onScreenDisplay.showVIS != 0);
    ui->percentCheckBox->setChecked(settings.onScreenDisplay.showPercent != 0);
    ui->internalResolutionCheckBox->setChecked(settings.onScreenDisplay.showInternalResolution !=
                                               0);
    ui->renderingResolutionCheckBox->setChecked(settings.onScreenDisplay.showRenderingResolution !=
                                                0);

    // The texts are set through tr so that they follow the dialog's own translation and not the
    // standard texts of Qt. The form must contain all three buttons, as the returned pointers are
    // used unchecked.
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("OK"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    ui->buttonBox->button(QDialogButtonBox::RestoreDefaults)->setText(tr("Restore Defaults"));

    // Debug tab: its switches stay in the form, the tab itself is not shown.
    ui->dumpLowCheckBox->setChecked((settings.debug.dumpMode & 1) != 0);
    // The dump mode is a set of bits: 1 for low, 2 for normal and 4 for detail, so a stored 5
    // checks low and detail.
    ui->dumpNormalCheckBox->setChecked((settings.debug.dumpMode & 2) != 0);
    ui->dumpDetailCheckBox->setChecked((settings.debug.dumpMode & 4) != 0);
    // The tab is found by its translated title. removeTab does not delete the page, so its check
    // boxes can still be read when applying. On a later fill the title is no longer found and the
    // loop simply ends.
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        if (ui->tabWidget->tabText(i) == tr("Debug")) {
            ui->tabWidget->removeTab(i);
            break;
        }
    }
}

// Fills the two lists that depend on the folder. It must be called before the dialog is used,
// because saving, the profile slots and the search for translation files all work on this folder.
void ConfigDialog::setSettingsFolder(const QString& folder) {
    settingsFolder = folder;

    // Item 0 is the built-in English, stored as an empty translation name; item n stands for file
    // n - 1 of listTranslationFiles. The apply step relies on this offset.
    QStringList languages{QStringLiteral("English")};
    // Stays at English when the stored translation is empty or its file is not in the folder.
    int current = 0;
    const QString translation = QString::fromStdString(currentSettings.translation);
    for (const QString& file : listTranslationFiles()) {
        const bool chosen = file == translation;
        // Cuts the language code out of the file name: "vantorix_pt_BR.qm" loses its ending and
        // then everything up to the first underscore, which leaves "pt_BR".
        QString code = file.left(file.lastIndexOf(QLatin1Char('.')));
        code = code.mid(code.indexOf(QLatin1Char('_')) + 1);
        QString language = QLocale(code).nativeLanguageName();
        // Many languages write their own name in lower case, such as "français". An empty name has
        // no first letter to change, but it is still added below, so that the items keep matching
        // the files.
        if (!language.isEmpty())
            language[0] = language[0].toUpper();
        languages << language;
        if (chosen)
            current = static_cast<int>(languages.size()) - 1;
    }
    ui->translationsComboBox->clear();
    ui->translationsComboBox->addItems(languages);
    ui->translationsComboBox->setCurrentIndex(current);

    const QStringList profiles = getProfiles(settingsFolder);
    // Clearing and refilling changes the index several times, and each change would run the slot
    // that switches the profile and reloads the widgets. The signals stay blocked until the
    // current profile is selected.
    ui->profilesComboBox->blockSignals(true);
    ui->profilesComboBox->clear();
    ui->profilesComboBox->addItems(profiles);
    ui->profilesComboBox->setCurrentIndex(
        static_cast<int>(profiles.indexOf(getCurrentProfile(settingsFolder))));
    ui->profilesComboBox->blockSignals(false);
    // The last remaining profile cannot be removed.
    ui->removeProfilePushButton->setEnabled(ui->profilesComboBox->count() > 1);
}

// The translation files in a fixed order, by name without regard to case. The language box stores
// no file names, so the apply step calls this again and finds the file by its position.
QStringList ConfigDialog::listTranslationFiles() const {
    QStringList files;
    const QStringList found = QDir(settingsFolder)
                                  .entryList(QStringList{QStringLiteral("vantorix_*.qm")},
                                             QDir::Files, QDir::Name | QDir::IgnoreCase);
    // The wildcard is only a first selection; isTranslationFileName has the final word on each
    // name.
    for (const QString& file : found)
        if (dialogs::isTranslationFileName(file))
            files << file;
    return files;
}

// Null and an empty name both mean that no game is running. Only the pointer is kept, so the
// caller's string must outlive its use by the dialog.
void ConfigDialog::setRunningRomName(const char* name) {
    romName = name != nullptr && name[0] != '\0' ? name : nullptr;
    const bool noGame = romName == nullptr;
    // While a game runs, the per-game switch and the profile controls are locked.
    ui->customSettingsCheckBox->setEnabled(noGame);
    ui->profilesComboBox->setEnabled(noGame);
    ui->addProfilePushButton->setEnabled(noGame);
    ui->removeProfilePushButton->setEnabled(noGame && ui->profilesComboBox->count() > 1);
    // This reads the record and not the check box, so it shows the state last loaded or applied;
    // call the method again after the record has changed.
    ui->customSettingsWarningFrame->setVisible(
        !noGame && currentSettings.generalEmulation.enableCustomSettings != 0);
}

// Names the game only when a save would go to that game's settings, the same condition that accept
// uses. setRunningRomName has to come first, since the name is read from romName.
void ConfigDialog::updateWindowTitle() {
    if (currentSettings.generalEmulation.enableCustomSettings != 0 && romName != nullptr)
        setWindowTitle(tr("Vantorix Settings for ") + QString::fromLatin1(romName));
    else
        setWindowTitle(tr("Vantorix Settings"));
}

// Copies the widgets into currentSettings in memory; writing the file is left to accept. A radio
// group without a checked button, or a list without a valid selection, leaves its field as it was.
void ConfigDialog::applyWidgetsToSettings() {
    SettingsRecord& settings = currentSettings;

    // Video tab.
    QString windowed = ui->windowedResolutionComboBox->currentText();
    int position = 0;
    const QValidator* validator = ui->windowedResolutionComboBox->validator();
    // Only a complete size is taken over; anything else in the box keeps the stored size. The text
    // needs its own variable because validate takes it by a changeable reference.
    if (validator != nullptr && validator->validate(windowed, position) == QValidator::Acceptable) {
        // The pattern guarantees digits on both sides of one x, so "1366 x 768" splits into "1366
        // " and " 768", and trimming leaves two clean numbers.
        const QStringList parts = windowed.split(QLatin1Char('x'));
        settings.video.windowedWidth = parts.value(0).trimmed().toInt();
        settings.video.windowedHeight = parts.value(1).trimmed().toInt();
    }
    // The index refers to the shared display mode table, not to the text of the item. The check
    // also covers -1, which an empty list gives.
    const int mode = ui->fullScreenResolutionComboBox->currentIndex();
    if (mode >= 0 && static_cast<u32>(mode) < displayModeTable.modeCount) {
        settings.video.fullscreenWidth = static_cast<s32>(displayModeTable.modes[mode].width);
        settings.video.fullscreenHeight = static_cast<s32>(displayModeTable.modes[mode].height);
    }
    const int rate = ui->fullScreenRefreshRateComboBox->currentIndex();
    if (rate >= 0 && static_cast<u32>(rate) < displayModeTable.rateCount)
        settings.video.fullscreenRefresh = static_cast<s32>(displayModeTable.rates[rate]);
    settings.video.fxaa = ui->fxaaCheckBox->isChecked() ? 1 : 0;
    const int samples = ui->aliasingSlider->value();
    // FXAA and depth compare each switch multisampling off, the same condition that disables the
    // slider's frame. The slider keeps its position, so it applies again once both are off.
    // Position 3 stores 1 << 3 = 8 samples.
    if (ui->fxaaCheckBox->isChecked() || ui->n64DepthCompareCheckBox->isChecked() || samples == 0)
        settings.video.multisampling = 0;
    else
        settings.video.multisampling = 1 << std::clamp(samples, 1, 4);
    settings.texture.maxAnisotropy = ui->anisotropicSlider->value();
    if (ui->blnrStandardRadioButton->isChecked())
        settings.texture.bilinearMode = 1;
    else if (ui->blnr3PointRadioButton->isChecked())
        settings.texture.bilinearMode = 0;
    settings.texture.enableHalosRemoval = ui->halosRemovalCheckBox->isChecked() ? 1 : 0;
    if (ui->pngRadioButton->isChecked())
        settings.texture.screenShotFormat = 0;
    else if (ui->jpegRadioButton->isChecked())
        settings.texture.screenShotFormat = 1;
    const int language = ui->translationsComboBox->currentIndex();
    if (language == 0) {
        settings.translation.clear();
    } else if (language > 0) {
        // The folder is read anew, so the list can be shorter than when the box was filled; the
        // check below keeps the index within it.
        const QStringList files = listTranslationFiles();
        if (language - 1 < files.size())
            settings.translation = files.at(language - 1).toStdString();
        else
            logMessage(LOG_LEVEL_ERROR,
                       "The chosen translation file is no longer in the folder; the language "
                       "stays as it was\n");
    }
    settings.video.verticalSync = ui->vSyncCheckBox->isChecked() ? 1 : 0;
    if (ui->aspectStretchRadioButton->isChecked())
        settings.frameBufferEmulation.aspect = 0;
    else if (ui->aspect43RadioButton->isChecked())
        settings.frameBufferEmulation.aspect = 1;
    else if (ui->aspect169RadioButton->isChecked())
        settings.frameBufferEmulation.aspect = 2;
    else if (ui->aspectAdjustRadioButton->isChecked())
        settings.frameBufferEmulation.aspect = 3;
    settings.frameBufferEmulation.enableOverscan = ui->overscanCheckBox->isChecked() ? 1 : 0;
    settings.frameBufferEmulation.overscanNtscLeft = ui->overscanNtscLeftSpinBox->value();
    settings.frameBufferEmulation.overscanNtscRight = ui->overscanNtscRightSpinBox->value();
    settings.frameBufferEmulation.overscanNtscTop = ui->overscanNtscTopSpinBox->value();
    settings.frameBufferEmulation.overscanNtscBottom = ui->overscanNtscBottomSpinBox->value();
    settings.frameBufferEmulation.overscanPalLeft = ui->overscanPalLeftSpinBox->value();
    settings.frameBufferEmulation.overscanPalRight = ui->overscanPalRightSpinBox->value();
    settings.frameBufferEmulation.overscanPalTop = ui->overscanPalTopSpinBox->value();
    settings.frameBufferEmulation.overscanPalBottom = ui->overscanPalBottomSpinBox->value();

    // Emulation tab.
    settings.generalEmulation.enableLOD = ui->emulateLodCheckBox->isChecked() ? 1 : 0;
    settings.generalEmulation.enableNoise = ui->emulateNoiseCheckBox->isChecked() ? 1 : 0;
    settings.generalEmulation.enableHWLighting = ui->enableHWLightingCheckBox->isChecked() ? 1 : 0;
    settings.generalEmulation.enableShadersStorage =
        ui->enableShadersStorageCheckBox->isChecked() ? 1 : 0;
    // accept reads this value right after the apply step to choose where to save.
    settings.generalEmulation.enableCustomSettings =
        ui->customSettingsCheckBox->isChecked() ? 1 : 0;
    settings.gammaCorrection.force = ui->gammaCorrectionCheckBox->isChecked() ? 1 : 0;
    settings.graphics2D.enableNativeResTexrects = ui->nativeRes2D_checkBox->isChecked() ? 1 : 0;
    settings.gammaCorrection.level = static_cast<f32>(ui->gammaLevelSpinBox->value());
    if (ui->fixTexrectDisableRadioButton->isChecked())
        settings.graphics2D.correctTexrectCoords = 0;
    else if (ui->fixTexrectSmartRadioButton->isChecked())
        settings.graphics2D.correctTexrectCoords = 1;
    else if (ui->fixTexrectForceRadioButton->isChecked())
        settings.graphics2D.correctTexrectCoords = 2;
    if (ui->bgModeOnePieceRadioButton->isChecked())
        settings.graphics2D.bgMode = 0;
    else if (ui->bgModeStrippedRadioButton->isChecked())
        settings.graphics2D.bgMode = 1;

    // Frame buffer tab.
    settings.frameBufferEmulation.enable = ui->frameBufferCheckBox->isChecked() ? 1 : 0;
    settings.frameBufferEmulation.bufferSwapMode = ui->frameBufferSwapComboBox->currentIndex();
    settings.frameBufferEmulation.copyToRDRAM = ui->copyColorBufferComboBox->currentIndex();
    settings.frameBufferEmulation.copyDepthToRDRAM = ui->copyDepthBufferComboBox->currentIndex();
    settings.frameBufferEmulation.copyFromRDRAM = ui->RenderFBCheckBox->isChecked() ? 1 : 0;
    settings.frameBufferEmulation.N64DepthCompare =
        ui->n64DepthCompareCheckBox->isChecked() ? 1 : 0;
    settings.frameBufferEmulation.forceDepthBufferClear =
        ui->forceDepthBufferClearCheckBox->isChecked() ? 1 : 0;
    if (ui->factor0xRadioButton->isChecked())
        settings.frameBufferEmulation.nativeResFactor = 0;
    else if (ui->factor1xRadioButton->isChecked())
        settings.frameBufferEmulation.nativeResFactor = 1;
    else if (ui->factorXxRadioButton->isChecked())
        settings.frameBufferEmulation.nativeResFactor = ui->resolutionFactorSlider->value();
    settings.frameBufferEmulation.copyAuxToRDRAM = ui->copyAuxBuffersCheckBox->isChecked() ? 1 : 0;
    // Inverted, as in the fill step: a checked box stores 0.
    settings.frameBufferEmulation.fbInfoDisabled = ui->fbInfoEnableCheckBox->isChecked() ? 0 : 1;
    settings.frameBufferEmulation.fbInfoReadColorChunk =
        ui->readColorChunkCheckBox->isChecked() ? 1 : 0;
    settings.frameBufferEmulation.fbInfoReadDepthChunk =
        ui->readDepthChunkCheckBox->isChecked() ? 1 : 0;

    // Texture enhancement tab.
    settings.textureFilter.txFilterMode = ui->filterComboBox->currentIndex();
    settings.textureFilter.txEnhancementMode = ui->enhancementComboBox->currentIndex();
    // Back to bytes: 100 becomes 104857600. A stored size that was not a whole number of mebibytes
    // is thereby rounded down.
    settings.textureFilter.txCacheSize = ui->textureFilterCacheSpinBox->value() * MIB;
    settings.textureFilter.txDeposterize = ui->deposterizeCheckBox->isChecked() ? 1 : 0;
    settings.textureFilter.txFilterIgnoreBG = ui->ignoreBackgroundsCheckBox->isChecked() ? 1 : 0;
    settings.textureFilter.txHiresEnable = ui->texturePackOnCheckBox->isChecked() ? 1 : 0;
    settings.textureFilter.txHiresFullAlphaChannel = ui->alphaChannelCheckBox->isChecked() ? 1 : 0;
    settings.textureFilter.txHresAltCRC = ui->alternativeCRCCheckBox->isChecked() ? 1 : 0;
    settings.textureFilter.txDump = ui->textureDumpCheckBox->isChecked() ? 1 : 0;
    settings.textureFilter.txForce16bpp = ui->force16bppCheckBox->isChecked() ? 1 : 0;
    settings.textureFilter.txCacheCompression = ui->compressCacheCheckBox->isChecked() ? 1 : 0;
    settings.textureFilter.txSaveCache = ui->saveTextureCacheCheckBox->isChecked() ? 1 : 0;
    // A path that is refused keeps its old value and is logged, but it does not stop the rest from
    // being applied and saved.
    storePath(settings.textureFilter.txPath, ui->txPathLabel->text(), "texture pack path");
    storePath(settings.textureFilter.txCachePath, ui->txCachePathLabel->text(),
              "texture cache path");
    storePath(settings.textureFilter.txDumpPath, ui->txDumpPathLabel->text(), "texture dump path");

    // OSD tab.
    settings.font.size = ui->fontSizeSpinBox->value();
    settings.font.name = ui->fontLineEdit->text().toStdString();
    settings.font.color.r = static_cast<u8>(fontColor.red());
    settings.font.color.g = static_cast<u8>(fontColor.green());
    settings.font.color.b = static_cast<u8>(fontColor.blue());
    settings.font.color.a = static_cast<u8>(fontColor.alpha());
    // The float copy is taken from the same colour as the bytes above, so the two forms must be
    // changed together.
    settings.font.colorFloat[0] = static_cast<f32>(fontColor.redF());
    settings.font.colorFloat[1] = static_cast<f32>(fontColor.greenF());
    settings.font.colorFloat[2] = static_cast<f32>(fontColor.blueF());
    settings.font.colorFloat[3] = static_cast<f32>(fontColor.alphaF());
    if (ui->topLeftPushButton->isChecked())
        settings.onScreenDisplay.osdPos = 1;
    else if (ui->topPushButton->isChecked())
        settings.onScreenDisplay.osdPos = 2;
    else if (ui->topRightPushButton->isChecked())
        settings.onScreenDisplay.osdPos = 4;
    else if (ui->bottomLeftPushButton->isChecked())
        settings.onScreenDisplay.osdPos = 8;
    else if (ui->bottomPushButton->isChecked())
        settings.onScreenDisplay.osdPos = 16;
    else if (ui->bottomRightPushButton->isChecked())
        settings.onScreenDisplay.osdPos = 32;
    settings.onScreenDisplay.showFPS = ui->fpsCheckBox->isChecked() ? 1 : 0;
    settings.onScreenDisplay.showVIS = ui->visCheckBox->isChecked() ? 1 : 0;
    settings.onScreenDisplay.showPercent = ui->percentCheckBox->isChecked() ? 1 : 0;
    settings.onScreenDisplay.showInternalResolution =
        ui->internalResolutionCheckBox->isChecked() ? 1 : 0;
    settings.onScreenDisplay.showRenderingResolution =
        ui->renderingResolutionCheckBox->isChecked() ? 1 : 0;

    // Debug tab.
    settings.debug.dumpMode = (ui->dumpLowCheckBox->isChecked() ? 1 : 0) |
                              (ui->dumpNormalCheckBox->isChecked() ? 2 : 0) |
                              (ui->dumpDetailCheckBox->isChecked() ? 4 : 0);
}

// Applies, saves and only then closes. The widgets have to be applied first, because the choice
// between the two ways of saving depends on the per-game switch just stored.
void ConfigDialog::accept() {
    applyWidgetsToSettings();
    const bool perGame =
        currentSettings.generalEmulation.enableCustomSettings != 0 && romName != nullptr;
    const bool saved =
        perGame ? writeCustomSettings(settingsFolder, romName) : writeSettings(settingsFolder);
    if (!saved) {
        // The dialog stays open, so that nothing the user set is thrown away unnoticed.
        QMessageBox::warning(this, tr("Cannot save settings"),
                             tr("The settings could not be written to the folder %1. Make sure "
                                "it can be written, then press OK again.")
                                 .arg(QDir::toNativeSeparators(settingsFolder)));
        return;
    }
    // Set only after a successful save and before the dialog closes, so it tells a saved close
    // from a cancelled one.
    settingsAccepted = true;
    QDialog::accept();
}

// The signal arrives for every button of the box; only Restore Defaults is handled here.
void ConfigDialog::on_buttonBox_clicked(QAbstractButton* button) {
    if (button != ui->buttonBox->button(QDialogButtonBox::RestoreDefaults))
        return;
    QMessageBox question(QMessageBox::Warning, tr("Restore Defaults"),
                         tr("Are you sure you want to reset all settings to default?"),
                         QMessageBox::RestoreDefaults | QMessageBox::Cancel, this);
    // Pressing Enter at once therefore cancels and does not reset everything.
    question.setDefaultButton(QMessageBox::Cancel);
    question.button(QMessageBox::RestoreDefaults)->setText(tr("Restore Defaults"));
    question.button(QMessageBox::Cancel)->setText(tr("Cancel"));
    if (question.exec() != QMessageBox::RestoreDefaults)
        return;
    // The per-game switch and the running game's fixes are not settings the user chose here.
    const s32 customSettings = currentSettings.generalEmulation.enableCustomSettings;
    const u32 gameHacks = currentSettings.generalEmulation.gameHacks;
    currentSettings.restoreDefaults();
    currentSettings.generalEmulation.enableCustomSettings = customSettings;
    currentSettings.generalEmulation.gameHacks = gameHacks;
    // The record has to be complete, with the two kept values put back, before the widgets are
    // filled from it. Nothing is saved here; that takes OK.
    loadWidgetsFromSettings();
    updateWindowTitle();
    // Brings the locked controls and the per-game notice in line with the reset record, for the
    // same game as before.
    setRunningRomName(romName);
}

// The slot is connected by its name and parameter type, so changing either one breaks the
// connection. When the profile cannot be changed, the widgets keep what they show.
void ConfigDialog::on_profilesComboBox_currentIndexChanged(QString profile) {
    if (!changeProfile(settingsFolder, profile))
        return;
    loadWidgetsFromSettings();
}

void ConfigDialog::on_addProfilePushButton_clicked() {
    // The name is the text typed into the profile box itself.
    const QString name = ui->profilesComboBox->currentText();
    if (name.isEmpty()) {
        QMessageBox::warning(this, tr("Cannot add profile"), tr("Empty profile name."));
        return;
    }
    // Compared with the profiles in the settings file, since the text in the box may not be an
    // item of its list.
    if (getProfiles(settingsFolder).contains(name)) {
        QMessageBox::warning(this, tr("Cannot add profile"),
                             tr("Profile ") + QLatin1Char('"') + name + QLatin1Char('"') +
                                 tr(" already exists."));
        return;
    }
    if (!addProfile(settingsFolder, name)) {
        QMessageBox::warning(this, tr("Cannot add profile"),
                             tr("The profile could not be written to the settings file."));
        return;
    }
    // The item is added only after the profile has been written, so a failed write leaves the list
    // as it was. Selecting it then runs the slot above, which changes to the new profile.
    ui->profilesComboBox->addItem(name);
    ui->profilesComboBox->setCurrentIndex(ui->profilesComboBox->findText(name));
    ui->removeProfilePushButton->setEnabled(true);
}

void ConfigDialog::on_removeProfilePushButton_clicked() {
    if (ui->profilesComboBox->count() < 2)
        return;
    const QString profile = ui->profilesComboBox->currentText();
    // The box can hold typed text that is no profile; in that case there is nothing to remove.
    if (!getProfiles(settingsFolder).contains(profile))
        return;
    QMessageBox question(QMessageBox::Warning, tr("Remove profile"),
                         tr("Are you sure you want to remove profile ") + QLatin1Char('"') +
                             profile + QLatin1Char('"'),
                         QMessageBox::Yes | QMessageBox::Cancel, this);
    question.setDefaultButton(QMessageBox::Cancel);
    question.button(QMessageBox::Yes)->setText(tr("Yes"));
    question.button(QMessageBox::Cancel)->setText(tr("Cancel"));
    if (question.exec() != QMessageBox::Yes)
        return;
    if (!removeProfile(settingsFolder, profile))
        return;
    // Removing the item moves the selection to another one, which would run the slot. With the
    // signals blocked, the change to the newly selected profile happens once, through the explicit
    // call, and the widgets are reloaded afterwards.
    ui->profilesComboBox->blockSignals(true);
    ui->profilesComboBox->removeItem(ui->profilesComboBox->currentIndex());
    changeProfile(settingsFolder, ui->profilesComboBox->currentText());
    ui->profilesComboBox->blockSignals(false);
    loadWidgetsFromSettings();
    ui->removeProfilePushButton->setEnabled(ui->profilesComboBox->count() >= 2);
}

// Video tab.

void ConfigDialog::on_fullScreenResolutionComboBox_currentIndexChanged(int index) {
    // The list is cleared (index -1) before each refill; the table is read only within its count.
    if (index < 0 || static_cast<u32>(index) >= displayModeTable.modeCount)
        return;
    // listRefreshRates is not given a resolution, so the requested size must be in the table
    // before the call.
    displayModeTable.requestedWidth = displayModeTable.modes[index].width;
    displayModeTable.requestedHeight = displayModeTable.modes[index].height;
    QStringList rates;
    int rateIndex = 0;
    listRefreshRates(rates, rateIndex);
    ui->fullScreenRefreshRateComboBox->clear();
    ui->fullScreenRefreshRateComboBox->addItems(rates);
    // Selects the last rate in the list, or none (-1) when the count is 0. While the dialog is
    // being filled, loadWidgetsFromSettings then selects the stored rate.
    ui->fullScreenRefreshRateComboBox->setCurrentIndex(
        static_cast<int>(displayModeTable.rateCount) - 1);
}

// Choosing one of the fixed sizes ends the editing of the text; an index of -1 does nothing.
void ConfigDialog::on_windowedResolutionComboBox_currentIndexChanged(int index) {
    if (index >= 0 && index < windowedResolutionCount)
        ui->windowedResolutionComboBox->clearFocus();
}

// The text "Custom" is a cue to type a size, so the field is emptied. That runs this slot again
// with an empty text, which does not match, and it ends there.
void ConfigDialog::on_windowedResolutionComboBox_currentTextChanged(QString text) {
    if (text == tr("Custom"))
        ui->windowedResolutionComboBox->setEditText(QString());
}

// Builds the whole caption each time, so repeated signals cannot add a second colon.
void ConfigDialog::on_overscanCheckBox_toggled(bool checked) {
    ui->overscanCheckBox->setText(tr("Overscan") + (checked ? QStringLiteral(":") : QString()));
}

void ConfigDialog::on_aliasingSlider_valueChanged(int value) {
    // Uses the same conversion as the apply step: position 0 shows 0, position 1 shows 2 and
    // position 4 shows 16.
    ui->aliasingLabelVal->setText(QString::number(value == 0 ? 0 : 1 << value));
}

// Reads both boxes and ignores which one changed, because either of them alone is enough to switch
// multisampling off. The condition must match the one in applyWidgetsToSettings.
void ConfigDialog::updateAliasingFrame() {
    ui->aliasingFrame->setEnabled(!ui->fxaaCheckBox->isChecked() &&
                                  !ui->n64DepthCompareCheckBox->isChecked());
}

void ConfigDialog::on_fxaaCheckBox_toggled(bool) {
    updateAliasingFrame();
}

void ConfigDialog::on_n64DepthCompareCheckBox_toggled(bool) {
    updateAliasingFrame();
}

// Frame buffer tab.

void ConfigDialog::on_frameBufferCheckBox_toggled(bool checked) {
    // Without emulation the chunk switches have no use, and the native resolution options are
    // available whatever factor is selected.
    if (!checked) {
        ui->nativeRes2DFrame->setEnabled(true);
        ui->readColorChunkCheckBox->setEnabled(false);
        ui->readDepthChunkCheckBox->setEnabled(false);
        return;
    }
    // With emulation on, these options are locked while the 1x factor is selected.
    ui->nativeRes2DFrame->setEnabled(!ui->factor1xRadioButton->isChecked());
    ui->readColorChunkCheckBox->setEnabled(ui->fbInfoEnableCheckBox->isChecked());
    ui->readDepthChunkCheckBox->setEnabled(ui->fbInfoEnableCheckBox->isChecked());
}

// Texture enhancement tab.

void ConfigDialog::choosePathFor(QLabel* label) {
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), label->text(),
                                                             QFileDialog::Options(0x6B));
    // Cancelling the folder dialog returns an empty text, which keeps the old folder. A chosen
    // folder goes no further than the label until the settings are applied.
    if (!folder.isEmpty())
        label->setText(folder);
}

void ConfigDialog::on_texPackPathButton_clicked() {
    choosePathFor(ui->txPathLabel);
}

void ConfigDialog::on_texCachePathButton_clicked() {
    choosePathFor(ui->txCachePathLabel);
}

void ConfigDialog::on_texDumpPathButton_clicked() {
    choosePathFor(ui->txDumpPathLabel);
}

// OSD tab.

void ConfigDialog::showFontColor() {
    QPalette palette = ui->fontPreviewLabel->palette();
    palette.setColor(QPalette::WindowText, fontColor);
    palette.setColor(QPalette::Window, Qt::black);
    // Without this the label would not paint its background, and the black set in the palette
    // would not show.
    ui->fontPreviewLabel->setAutoFillBackground(true);
    ui->fontPreviewLabel->setPalette(palette);
    // name() gives the colour as "#rrggbb", a form the style sheet understands; the alpha is left
    // out.
    ui->PickFontColorButton->setStyleSheet(QStringLiteral("color:") + fontColor.name());
}

void ConfigDialog::on_PickFontColorButton_clicked() {
    const QColor color = QColorDialog::getColor(fontColor, this, QString());
    // A cancelled colour dialog returns an invalid colour, and the present one is kept.
    if (!color.isValid())
        return;
    fontColor = color;
    showFontColor();
}

// Also runs during the fill step, where the family has already been put into previewFont, so the
// preview gets both at once.
void ConfigDialog::on_fontSizeSpinBox_valueChanged(int value) {
    previewFont.setPixelSize(value);
    ui->fontPreviewLabel->setFont(previewFont);
}

void ConfigDialog::on_fontTreeWidget_currentItemChanged(QTreeWidgetItem* current,
                                                        QTreeWidgetItem*) {
    // The tree reports null when no item is current any more; the chosen font stays.
    if (current == nullptr)
        return;
    // The tree has two levels: families, and below them their font files. An item without children
    // is a file, so its text is the name to store and its parent gives the family for the preview.
    if (current->childCount() == 0) {
        ui->fontLineEdit->setText(current->text(0));
        if (current->parent() != nullptr)
            previewFont.setFamily(current->parent()->text(0));
    } else {
        // Choosing a family opens it and takes its first file, since the setting names a file and
        // not a family. The first child exists because the count is not 0 here.
        current->setExpanded(true);
        ui->fontLineEdit->setText(current->child(0)->text(0));
        previewFont.setFamily(current->text(0));
    }
    ui->fontPreviewLabel->setFont(previewFont);
}

void ConfigDialog::on_tabWidget_currentChanged(int tab) {
    // Loading the fonts takes time, so it waits until the OSD tab is first opened and is done once
    // per dialog. The tab is recognised by its translated title.
    if (fontListFilled || ui->tabWidget->tabText(tab) != tr("OSD"))
        return;
    ui->tabWidget->setCursor(Qt::WaitCursor);
    // The map gathers the files of a family under one entry and keeps the families sorted by name.
    std::map<QString, QStringList> families;
    for (const platform::FontFile& file : platform::trueTypeFontFiles()) {
        const QString path = QString::fromStdString(file.path);
        // Registers the file with the application, which lets the preview draw the font by its
        // family name. A file that cannot be loaded gives -1 and is skipped below.
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList names = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || names.isEmpty()) {
            logMessage(LOG_LEVEL_NOTICE, "The font file %s cannot be loaded; it is not listed\n",
                       file.path.c_str());
            continue;
        }
        // A file with several families is listed under the first one. Only the file name is kept,
        // without its folder, and this is the form compared with the stored font name below.
        families[names.first()] << QFileInfo(path).fileName();
    }
    for (const auto& [family, files] : families) {
        auto* familyItem = new QTreeWidgetItem(ui->fontTreeWidget, QStringList{family});
        for (const QString& file : files) {
            auto* fileItem = new QTreeWidgetItem(familyItem, QStringList{file});
            // Shows the stored font as selected. Making the item current runs the tree's slot,
            // which writes the same file name back, so the setting does not change; the preview
            // now uses the real family instead of the one taken from the file name.
            if (file == ui->fontLineEdit->text()) {
                familyItem->setExpanded(true);
                ui->fontTreeWidget->setCurrentItem(fileItem);
                ui->fontTreeWidget->scrollToItem(fileItem);
                previewFont.setFamily(family);
                ui->fontPreviewLabel->setFont(previewFont);
            }
        }
    }
    ui->tabWidget->setCursor(Qt::ArrowCursor);
    // Set at the end, once the tree is complete, so that later visits to the tab add nothing
    // twice.
    fontListFilled = true;
}
