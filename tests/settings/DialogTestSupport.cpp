// Message-box answers, window drivers and widget pictures for the dialog tests.
#include "tests/settings/DialogTestSupport.h"

#include <QDir>
#include <QPushButton>
#include <QTimer>

#include "tests/support/TestSupport.h"

namespace dialogtest {
namespace {

// The first check comes after 0 ms and the following ones 10 ms apart, which gives about 500 * 10
// ms = 5 s.
constexpr int attempts = 500;

// Each timer queues the next one until the step returns true or left reaches 0. Giving up is
// silent, and nothing happens at all without a running event loop.
void poll(int left, const std::function<bool()>& step) {
    QTimer::singleShot(left == attempts ? 0 : 10, [left, step] {
        if (!step() && left > 0)
            poll(left - 1, step);
    });
}

} // namespace

// Returns at once; the shared record is filled later, when the box shows, so read it after the
// dialog call.
std::shared_ptr<BoxSeen> answerNextMessageBox(QMessageBox::StandardButton button) {
    auto seen = std::make_shared<BoxSeen>();
    poll(attempts, [seen, button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return false;
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        // A box without the wanted button is rejected so that it cannot block the test.
        if (QAbstractButton* answer = box->button(button))
            answer->click();
        else
            box->reject();
        return true;
    });
    return seen;
}

void whenWindowShown(const char* className, std::function<void(QWidget*)> action) {
    const QString wanted = QString::fromLatin1(className);
    poll(attempts, [wanted, action] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // Compares the exact class name, so a subclass does not match.
            if (widget->isVisible() && widget->metaObject()->className() == wanted) {
                action(widget);
                return true;
            }
        }
        return false;
    });
}

void savePicture(QWidget& widget, const std::string& name) {
    const QString folder =
        QString::fromStdString((testsupport::testOutputFolder() / "dialogs").string());
    QDir().mkpath(folder);
    widget.grab().save(folder + QLatin1Char('/') + QString::fromStdString(name) +
                       QStringLiteral(".png"));
}

} // namespace dialogtest
