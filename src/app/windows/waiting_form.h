// TWaitingForm: the dialog that edits the entry/exit delay of loop 1 and which of the guard
// loops 2..6 are pass-through loops.
#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "models/option_dialogs_model.h"
#include "services/services.h"

namespace Ui {
class TWaitingForm;
}
class QCheckBox;
class QShowEvent;

namespace q7::app {

class TWaitingForm : public QDialog {
  Q_OBJECT
 public:
  // The dialog shows and stores the values of `options`; `parent` is the main window.
  TWaitingForm(OptionDialogsModel& options, MessageBoxes& boxes, QWidget* parent);
  ~TWaitingForm() override;

 public slots:
  // Reloads the controls from the record options on every showing.
  void FormShow();
  // Checks the delay and, when it passes, stores delay and pass-through loops.
  void BtnOkClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // CheckBox2..CheckBox6: index i is loop i + 2, PassMask bit i + 1.
  std::array<QCheckBox*, 5> PassBoxes() const;

  OptionDialogsModel& m_options;
  MessageBoxes& m_boxes;
  std::unique_ptr<Ui::TWaitingForm> m_ui;
};

}  // namespace q7::app
