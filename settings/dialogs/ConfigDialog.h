// The configuration dialog: every setting on six tabs, the profiles, the language and the per-game
// choice.
#pragma once
#include <QColor>
#include <QDialog>
#include <QFont>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QTreeWidgetItem;

namespace Ui {
class ConfigDialog;
}

class ConfigDialog : public QDialog {
    Q_OBJECT

  public:
    explicit ConfigDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ConfigDialog() override;

    // Stores the folder of the settings files and fills the language and profile lists.
    void setSettingsFolder(const QString& folder);
    // Null or empty means that no game runs; the caller keeps the text alive.
    void setRunningRomName(const char* romName);
    void updateWindowTitle();
    // Sets every widget from currentSettings.
    void loadWidgetsFromSettings();
    // True once OK has applied and saved the settings.
    bool isAccepted() const { return settingsAccepted; }

  public slots:
    // Writes the widgets into currentSettings and saves them; a failed save keeps the dialog open.
    void accept() override;

  private slots:
    void on_PickFontColorButton_clicked();
    void on_buttonBox_clicked(QAbstractButton* button);
    void on_fullScreenResolutionComboBox_currentIndexChanged(int index);
    void on_texPackPathButton_clicked();
    void on_windowedResolutionComboBox_currentIndexChanged(int index);
    void on_windowedResolutionComboBox_currentTextChanged(QString text);
    void on_overscanCheckBox_toggled(bool checked);
    void on_frameBufferCheckBox_toggled(bool checked);
    void on_aliasingSlider_valueChanged(int value);
    void on_fontTreeWidget_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void on_fontSizeSpinBox_valueChanged(int value);
    void on_tabWidget_currentChanged(int tab);
    void on_texCachePathButton_clicked();
    void on_texDumpPathButton_clicked();
    void on_profilesComboBox_currentIndexChanged(QString profile);
    void on_addProfilePushButton_clicked();
    void on_removeProfilePushButton_clicked();
    void on_fxaaCheckBox_toggled(bool checked);
    void on_n64DepthCompareCheckBox_toggled(bool checked);

  private:
    QStringList listTranslationFiles() const;
    void applyWidgetsToSettings();
    void showFontColor();
    void updateAliasingFrame();
    void choosePathFor(class QLabel* label);

    Ui::ConfigDialog* ui;
    QFont previewFont;
    QColor fontColor;
    bool settingsAccepted = false;
    bool fontListFilled = false;
    QString settingsFolder;
    const char* romName = nullptr;
};
