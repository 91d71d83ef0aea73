#include "services/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace q7::app {

namespace {

Responder& CurrentResponder() {
  static Responder responder;
  return responder;
}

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

BoxResult ShowBox(const BoxCall& call) {
  if (const Responder& r = CurrentResponder()) return r(call);

  QWidget* owner = call.ownerless ? nullptr : QApplication::activeWindow();
  QMessageBox box(QtIcon(call.icon), call.caption, call.text, QMessageBox::NoButton, owner);
  if (call.buttons == BoxButtons::kYesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  if (call.ownerless) box.setWindowModality(Qt::ApplicationModal);
  const int pressed = box.exec();
  if (pressed == QMessageBox::Yes) return BoxResult::kYes;
  if (pressed == QMessageBox::No) return BoxResult::kNo;
  if (pressed == QMessageBox::Ok) return BoxResult::kOk;
  return BoxResult::kCancel;
}

}  // namespace

void SetResponder(Responder responder) {
  CurrentResponder() = std::move(responder);
}

BoxResult AppMessageBox(const QString& text, const QString& caption, BoxButtons buttons,
                        BoxIcon icon) {
  return ShowBox({text, caption, buttons, icon, false});
}

BoxResult SystemMessageBox(const QString& text, const QString& caption) {
  return ShowBox({text, caption, BoxButtons::kOk, BoxIcon::kWarning, true});
}

}  // namespace q7::app
