// The one seam every message box of the utility goes through. In production it shows a
// QMessageBox; tests install a responder that records each box and answers it.
#pragma once

#include <QString>
#include <functional>

namespace mb {

// Button sets and results keep the values the system's message boxes have always had
// (Yes = 6), so handlers compare against the same numbers.
enum Buttons : int { kOk = 0, kYesNo = 4 };
enum Icon : int { kNoIcon = 0, kQuestion = 0x20, kWarning = 0x30, kInformation = 0x40 };
enum Result : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

struct BoxCall {
  QString text;
  QString caption;
  int buttons = kOk;
  int icon = kNoIcon;
  bool ownerless = false;  // the start-up refusals: no owner window
};

using Responder = std::function<int(const BoxCall&)>;

// Installs a responder (tests); an empty responder restores the real boxes.
void SetResponder(Responder responder);

}  // namespace mb

// Shows a box owned by the active window and returns the pressed button (mb::Result).
int AppMessageBox(const QString& text, const QString& caption, int buttons = mb::kOk,
                  int icon = mb::kNoIcon);

// The start-up refusals: no owner window, warning icon, OK.
int SystemMessageBox(const QString& text, const QString& caption);
