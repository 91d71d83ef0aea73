// TDubleForm: the alarm duplication dialog (stub).
#pragma once

#include <QDialog>

class TMainForm;

class TDubleForm : public QDialog {
  Q_OBJECT
 public:
  explicit TDubleForm(TMainForm* main);
};
