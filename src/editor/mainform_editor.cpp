// Edit mode, save, deletion, search and text export (stub).
#include <QWidget>

#include "shell/mainform.h"

void TMainForm::EditBtnClick() {}
void TMainForm::SaveInfoBtnClick() {}
void TMainForm::ClearBtnClick() {}
void TMainForm::FindBitBtnClick() {}
void TMainForm::SaveFileBtnClick() {}
void TMainForm::SetFieldsReadOnly(bool lock) { FieldsReadOnly = lock; }
void TMainForm::LeaveEditMode() {}
bool TMainForm::DupParamsIncomplete() const { return false; }
bool TMainForm::FormCloseQuery() { return true; }
