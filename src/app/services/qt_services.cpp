// The production services over Qt: QMessageBox, the system clock, QFileDialog.
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include "app_texts.h"
#include "services/services.h"

namespace q7::app {

namespace {

QMessageBox::Icon QtIcon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kQuestion:
      return QMessageBox::Question;
    case BoxIcon::kWarning:
      return QMessageBox::Warning;
    case BoxIcon::kInformation:
      return QMessageBox::Information;
    case BoxIcon::kNone:
      break;
  }
  return QMessageBox::NoIcon;
}

class QtBoxes : public MessageBoxes {
 public:
  BoxResult Show(const BoxCall& call) override {
    QWidget* owner = call.ownerless ? nullptr : QApplication::activeWindow();
    QMessageBox box(QtIcon(call.icon), call.caption, call.text, QMessageBox::NoButton, owner);
    // The buttons' texts are set here rather than left to Qt's catalogue: the messages ask the
    // user to press "Да" or "Нет", whatever the system's language and installed packages.
    if (call.buttons == BoxButtons::kYesNo) {
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      box.button(QMessageBox::Yes)->setText(Utf8(kButtonYes));
      box.button(QMessageBox::No)->setText(Utf8(kButtonNo));
    } else {
      box.setStandardButtons(QMessageBox::Ok);
      box.button(QMessageBox::Ok)->setText(Utf8(kButtonOk));
    }
    if (call.ownerless) box.setWindowModality(Qt::ApplicationModal);
    const int pressed = box.exec();
    if (pressed == QMessageBox::Yes) return BoxResult::kYes;
    if (pressed == QMessageBox::No) return BoxResult::kNo;
    if (pressed == QMessageBox::Ok) return BoxResult::kOk;
    return BoxResult::kCancel;
  }
};

class RealClock : public Clock {
 public:
  QDateTime Now() override { return QDateTime::currentDateTime(); }
  void Sleep(int ms) override { QThread::msleep(static_cast<unsigned long>(ms)); }
};

class QtFiles : public FileDialogs {
 public:
  QString SaveFileName(QWidget* parent, const SaveDialogCall& call) override {
    QFileDialog dialog(parent, call.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(call.defaultSuffix);
    // The system's export replaces an existing file without asking.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
  }
};

}  // namespace

MessageBoxes& QtMessageBoxes() {
  static QtBoxes boxes;
  return boxes;
}

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

FileDialogs& QtFileDialogs() {
  static QtFiles files;
  return files;
}

}  // namespace q7::app
