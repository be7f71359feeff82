// Helpers of the dialog tests: answering the message boxes a dialog opens, and saving pictures of
// widgets.
#pragma once
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace dialogtest {

// What a message box showed before it was answered.
struct BoxSeen {
    bool shown = false;
    QString title;
    QString text;
};

// Answers the next modal message box with the button; the record tells what it showed.
std::shared_ptr<BoxSeen> answerNextMessageBox(QMessageBox::StandardButton button);

// Runs the action once a visible top-level widget of the class exists (checked for a few
// seconds from the event loop).
void whenWindowShown(const char* className, std::function<void(QWidget*)> action);

// Saves a picture of the widget under the test output folder.
void savePicture(QWidget& widget, const std::string& name);

} // namespace dialogtest
