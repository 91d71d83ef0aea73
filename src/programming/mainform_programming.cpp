// Start, Stop, progress and the cable dialog of the main window (stub).
#include <QWidget>

#include "programming/usb_thread.h"
#include "shell/mainform.h"

void TMainForm::StartPrgBtnClick() {}
void TMainForm::StopPrgBtnClick() {}
void TMainForm::ReportProgress(int, std::uint16_t) {}
void TMainForm::SetChosenCable(const QString&) {}
void TMainForm::FTDIButtonClick() {}
void TMainForm::WaitForWorker() {}
