#include "services/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace {
mb::Responder& CurrentResponder() {
  static mb::Responder responder;
  return responder;
}

int ShowBox(const mb::BoxCall& call) {
  if (const mb::Responder& r = CurrentResponder()) return r(call);

  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (call.icon) {
    case mb::kQuestion: icon = QMessageBox::Question; break;
    case mb::kWarning: icon = QMessageBox::Warning; break;
    case mb::kInformation: icon = QMessageBox::Information; break;
    default: break;
  }
  QWidget* owner = call.ownerless ? nullptr : QApplication::activeWindow();
  QMessageBox box(icon, call.caption, call.text, QMessageBox::NoButton, owner);
  if (call.buttons == mb::kYesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  if (call.ownerless) box.setWindowModality(Qt::ApplicationModal);
  const int pressed = box.exec();
  if (pressed == QMessageBox::Yes) return mb::kIdYes;
  if (pressed == QMessageBox::No) return mb::kIdNo;
  if (pressed == QMessageBox::Ok) return mb::kIdOk;
  return mb::kIdCancel;
}
}  // namespace

void mb::SetResponder(Responder responder) { CurrentResponder() = std::move(responder); }

int AppMessageBox(const QString& text, const QString& caption, int buttons, int icon) {
  return ShowBox({text, caption, buttons, icon, false});
}

int SystemMessageBox(const QString& text, const QString& caption) {
  return ShowBox({text, caption, mb::kOk, mb::kWarning, true});
}
