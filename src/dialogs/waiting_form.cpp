#include "dialogs/waiting_form.h"

#include <QDialog>

#include "shell/mainform.h"

TWaitingForm::TWaitingForm(TMainForm* main) : QDialog(main) {}
