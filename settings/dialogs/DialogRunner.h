// The application object a dialog runs in, made for one run on the calling thread.
#pragma once
#include <QString>
#include <memory>
#include <string>

class QApplication;
class QDialog;
class QTranslator;

namespace dialogs {

// Creates the application for one dialog run, or reuses the host's own when the
// host is a Qt program.  A run is refused (ready() false, with a log line) when
// another dialog is running, when no Qt platform can start here (Qt would stop
// the process), or when the host's application cannot show widgets on this
// thread.  The process locale, which Qt sets from the environment, is put back
// when the run ends.
class DialogRun {
  public:
    explicit DialogRun(const char* what);
    ~DialogRun();
    DialogRun(const DialogRun&) = delete;
    DialogRun& operator=(const DialogRun&) = delete;

    bool ready() const { return m_ready; }
    // Shows the dialog and runs an event loop until it closes.
    int exec(QDialog& dialog);

  private:
    bool m_ready = false;
    bool m_claimed = false;
    std::string m_locale;
    int m_argc = 0;
    char* m_argv[1] = {nullptr};
    std::unique_ptr<QApplication> m_application;
};

// Loads the translation that currentSettings names from the folder into the
// translator and installs it.  Only a plain file name "vantorix_*.qm" is taken.
bool loadTranslation(QTranslator& translator, const QString& folder);

// True when the name is a translation file name the dialogs accept.
bool isTranslationFileName(const QString& name);

// Registers the dialogs' icons with Qt's resource system again.
void reloadIconResources();

} // namespace dialogs
