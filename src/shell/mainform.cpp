// (stub: construction, start-up and shut-down of the main window)
#include "shell/mainform.h"

#include <QCloseEvent>
#include <QMainWindow>

#include "database/record_grid_model.h"
#include "dialogs/duble_form.h"
#include "dialogs/waiting_form.h"
#include "programming/ftdi_form.h"
#include "programming/usb_thread.h"
#include "ui_mainform.h"

// Database and m_ui are initialised before the body runs, because setupUi fills in the object m_ui
// points to.
TMainForm::TMainForm(db::IStoreIo& io, const QString& directory, QWidget* parent)
    : QMainWindow(parent), Database(io, directory.toStdString()), m_ui(new Ui::TMainForm) {
  m_ui->setupUi(this);
}

// FormDestroy runs while the members and child widgets still exist; the base class deletes the
// children afterwards.
TMainForm::~TMainForm() { FormDestroy(); }

void TMainForm::CreateDialogs() {}
void TMainForm::FormCreate() {}
void TMainForm::FormClose() {}
void TMainForm::FormDestroy() {}
bool TMainForm::RequiredFieldsEmpty() const { return false; }
// Gives 1 whatever SelectRow was called with.
int TMainForm::SelectedRow() const { return 1; }
void TMainForm::SelectRow(int) {}
void TMainForm::SetTopRow(int) {}
int TMainForm::LoopIndex(int) const { return 0; }
void TMainForm::SetLoopIndex(int, int) {}
// Accepting the event lets Qt close the window; FormClose is not called from here.
void TMainForm::closeEvent(QCloseEvent* event) { event->accept(); }
void TMainForm::ConnectHandlers() {}
void TMainForm::ShowDatabaseMessage(const std::string&) {}
