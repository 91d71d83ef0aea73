// TFTDIForm: the cable selection dialog (stub).
#pragma once

#include <QDialog>

class TMainForm;

class TFTDIForm : public QDialog {
  Q_OBJECT
 public:
  explicit TFTDIForm(TMainForm* main);
};
