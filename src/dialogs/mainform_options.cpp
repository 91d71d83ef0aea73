// The duplication and delay options of the main window (stub).
#include <QWidget>

#include "shell/mainform.h"

DupParams TMainForm::GetDupParams() const { return {}; }
void TMainForm::SetDupParams(const DupParams&) {}
DelayParams TMainForm::GetDelayParams() const { return {}; }
void TMainForm::SetDelayParams(std::uint8_t, std::uint8_t) {}
void TMainForm::CheckMode0Click() {}
void TMainForm::CheckMode7Click() {}
void TMainForm::dParamButtonClick() {}
void TMainForm::wParamButtonClick() {}
