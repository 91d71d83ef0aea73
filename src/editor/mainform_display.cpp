// Record display and grid selection (stub; filled in by the display work).
#include <QWidget>

#include "shell/mainform.h"

void TMainForm::FillGrid() {}
void TMainForm::ShowRecord() {}
void TMainForm::InfoGridClick() {}
void TMainForm::ShowLoopCaptions(bool, std::uint8_t, std::uint8_t) {}
