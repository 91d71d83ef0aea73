// TWaitingForm: the entry/exit delay dialog (stub).
#pragma once

#include <QDialog>

class TMainForm;

class TWaitingForm : public QDialog {
  Q_OBJECT
 public:
  explicit TWaitingForm(TMainForm* main);
};
