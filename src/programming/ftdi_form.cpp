/*
 * Builds the dialog with the main window as its Qt parent, which deletes it.
 */
#include "programming/ftdi_form.h"

#include <QDialog>

#include "shell/mainform.h"

TFTDIForm::TFTDIForm(TMainForm* main) : QDialog(main) {}
