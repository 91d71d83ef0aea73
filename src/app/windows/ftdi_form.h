// TFTDIForm: the cable selection dialog. Lists the serial numbers of up to four connected FTDI
// cables; "Установить" makes the selected one the main window's programming cable.
#pragma once

#include <QDialog>
#include <memory>

#include "services/services.h"

class QShowEvent;

namespace Ui {
class TFTDIForm;
}

namespace q7::app {

class TMainForm;

class TFTDIForm : public QDialog {
  Q_OBJECT
 public:
  TFTDIForm(TMainForm* main, MessageBoxes& boxes);
  ~TFTDIForm() override;

  void FormShow();
  void BitBtnOkClick();

  Ui::TFTDIForm* ui() const { return m_ui.get(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TMainForm* m_main;
  MessageBoxes& m_boxes;
  std::unique_ptr<Ui::TFTDIForm> m_ui;
};

}  // namespace q7::app
