#include "services/app_seams.h"

#include <QFileDialog>

namespace q7::app {

namespace {
std::function<QDateTime()>& NowOverride() {
  static std::function<QDateTime()> f;
  return f;
}
std::function<QString(const SaveDialogCall&)>& SaveOverride() {
  static std::function<QString(const SaveDialogCall&)> f;
  return f;
}
}  // namespace

QDateTime Now() {
  if (NowOverride()) return NowOverride()();
  return QDateTime::currentDateTime();
}

void SetNow(std::function<QDateTime()> now) {
  NowOverride() = std::move(now);
}

QString GetSaveFileName(QWidget* parent, const SaveDialogCall& call) {
  if (SaveOverride()) return SaveOverride()(call);
  QFileDialog dialog(parent, call.title);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(call.defaultSuffix);
  // The system's export replaces an existing file without asking.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

void SetSaveFileName(std::function<QString(const SaveDialogCall&)> chooser) {
  SaveOverride() = std::move(chooser);
}

}  // namespace q7::app
