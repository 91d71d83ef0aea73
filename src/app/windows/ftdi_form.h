// TFTDIForm: the cable selection dialog. Lists the serial numbers of up to four connected FTDI
// cables; "Установить" makes the selected one the main window's programming cable.
#pragma once

#include <QDialog>
#include <memory>

class QShowEvent;

namespace Ui {
class TFTDIForm;
}

namespace q7::app {

class TMainForm;

class TFTDIForm : public QDialog {
  Q_OBJECT
 public:
  explicit TFTDIForm(TMainForm* main);
  ~TFTDIForm() override;

  void FormShow();
  void BitBtnOkClick();

  Ui::TFTDIForm* ui() const { return m_ui.get(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TMainForm* m_main;
  std::unique_ptr<Ui::TFTDIForm> m_ui;
};

}  // namespace q7::app
