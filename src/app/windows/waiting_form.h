// TWaitingForm: the dialog that edits the entry/exit delay of loop 1 and which of the guard
// loops 2..6 are pass-through loops.
#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "services/services.h"

namespace Ui {
class TWaitingForm;
}
class QCheckBox;
class QShowEvent;

namespace q7::app {

class TMainForm;

class TWaitingForm : public QDialog {
  Q_OBJECT
 public:
  TWaitingForm(TMainForm* main, MessageBoxes& boxes);
  ~TWaitingForm() override;

  Ui::TWaitingForm* ui() const { return m_ui.get(); }

 public slots:
  // Reloads the controls from the main window on every showing.
  void FormShow();
  // Checks the delay and, when it passes, stores delay and pass-through loops.
  void BtnOkClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // CheckBox2..CheckBox6: index i is loop i + 2, PassMask bit i + 1.
  std::array<QCheckBox*, 5> PassBoxes() const;

  TMainForm* m_main;
  MessageBoxes& m_boxes;
  std::unique_ptr<Ui::TWaitingForm> m_ui;
};

}  // namespace q7::app
