// Seams that stand in for the platform's clock and file-save dialog, so tests choose the time
// (and with it the random seed of programming) and the file name.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

namespace q7::app {

// The current local date and time.
QDateTime Now();
void SetNow(std::function<QDateTime()> now);  // empty: the real clock

// A file-save dialog: returns the chosen file name, or an empty string when cancelled.
struct SaveDialogCall {
  QString title;
  QString defaultSuffix;
};
QString GetSaveFileName(QWidget* parent, const SaveDialogCall& call);
void SetSaveFileName(std::function<QString(const SaveDialogCall&)> chooser);  // empty: real dialog

}  // namespace q7::app
