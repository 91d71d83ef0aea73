// The one seam every message box of the utility goes through. In production it shows a
// QMessageBox; tests install a responder that records each box and answers it.
#pragma once

#include <QString>
#include <functional>

#include "text/message.h"

namespace q7::app {

using core::BoxButtons;
using core::BoxIcon;
using core::BoxResult;

struct BoxCall {
  QString text;
  QString caption;
  BoxButtons buttons = BoxButtons::kOk;
  BoxIcon icon = BoxIcon::kNone;
  bool ownerless = false;  // the start-up refusals: no owner window
};

using Responder = std::function<BoxResult(const BoxCall&)>;

// Installs a responder (tests); an empty responder restores the real boxes.
void SetResponder(Responder responder);

// Shows a box owned by the active window and returns the pressed button.
BoxResult AppMessageBox(const QString& text, const QString& caption,
                        BoxButtons buttons = BoxButtons::kOk, BoxIcon icon = BoxIcon::kNone);

// The start-up refusals: no owner window, warning icon, OK.
BoxResult SystemMessageBox(const QString& text, const QString& caption);

}  // namespace q7::app
