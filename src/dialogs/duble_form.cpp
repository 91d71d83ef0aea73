#include "dialogs/duble_form.h"

#include <QDialog>

#include "shell/mainform.h"

TDubleForm::TDubleForm(TMainForm* main) : QDialog(main) {}
