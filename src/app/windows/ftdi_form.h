// TFTDIForm: the cable selection dialog. Lists the serial numbers of up to four connected FTDI
// cables; "Установить" makes the selected one the main window's programming cable.
#pragma once

#include <QDialog>
#include <memory>

#include "models/cable_chooser.h"
#include "services/services.h"

class QShowEvent;

namespace Ui {
class TFTDIForm;
}

namespace q7::app {

class TFTDIForm : public QDialog {
  Q_OBJECT
 public:
  // "Установить" hands the selected serial to `choice`; `parent` is the main window.
  TFTDIForm(CableChooser& choice, MessageBoxes& boxes, QWidget* parent);
  ~TFTDIForm() override;

  void FormShow();
  void BitBtnOkClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  CableChooser& m_choice;
  MessageBoxes& m_boxes;
  std::unique_ptr<Ui::TFTDIForm> m_ui;
};

}  // namespace q7::app
