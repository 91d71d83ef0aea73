// TDubleForm: the dialog that edits where and which alarms are duplicated to the standby
// monitoring station (per SIM card an IPv4 address and UDP port, plus the alarm types).
#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "models/option_dialogs_model.h"
#include "services/services.h"

namespace Ui {
class TDubleForm;
}
class QLineEdit;
class QShowEvent;

namespace q7::app {

class TDubleForm : public QDialog {
  Q_OBJECT
 public:
  // The dialog shows and stores the values of `options`; `parent` is the main window.
  TDubleForm(OptionDialogsModel& options, MessageBoxes& boxes, QWidget* parent);
  ~TDubleForm() override;

  // True when any of the ten edits is empty or no alarm type is ticked.
  bool DupInputIncomplete() const;

 public slots:
  // Reloads the controls from the record options on every showing.
  void FormShow();
  // Checks the input and, when it passes, stores it into the current record and the defaults.
  void BtnOkClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The ten edits in the order they are checked.
  std::array<QLineEdit*, 10> Edits() const;

  OptionDialogsModel& m_options;
  MessageBoxes& m_boxes;
  std::unique_ptr<Ui::TDubleForm> m_ui;
};

}  // namespace q7::app
