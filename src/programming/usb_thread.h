// TUSBThread: the programming worker (stub).
#pragma once

#include <QThread>

class TMainForm;

class TUSBThread : public QThread {
  Q_OBJECT
 public:
  explicit TUSBThread(TMainForm* form) : Form(form) {}
  TMainForm* Form;
};
