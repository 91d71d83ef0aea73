#include "windows/mainform.h"

#include <QAction>
#include <QCloseEvent>
#include <QColor>
#include <QHelpEvent>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QPalette>
#include <QProgressDialog>
#include <QShortcut>
#include <QStatusBar>
#include <QToolTip>
#include <utility>

#include "layouts/ui_mainform.h"
#include "records/record_layout.h"
#include "services/user_settings.h"
#include "team_store.h"
#include "team_texts.h"
#include "texts/app_texts.h"
#include "windows/bulk_change_form.h"
#include "windows/conflicts_form.h"
#include "windows/duble_form.h"
#include "windows/ftdi_form.h"
#include "windows/history_form.h"
#include "windows/record_grid_view.h"
#include "windows/record_list_form.h"
#include "windows/restore_form.h"
#include "windows/templates_form.h"
#include "windows/users_form.h"
#include "windows/waiting_form.h"
#include "windows/window_growth.h"

namespace q7::app {

namespace {

constexpr int kHintHidePauseMs = 15000;
constexpr int kObjectNameColumn = 3;     // "Наименование объекта"
const QColor kEditOffColour(128, 0, 0);  // maroon
const QColor kEditOnColour(0, 128, 0);   // green

// Qt hides a tooltip after a time that depends on its length; the utility keeps every hint up
// for a fixed pause instead, so long hints (the mode boxes) can be read to the end.
class HintPauseFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->toolTip().isEmpty()) return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), widget->toolTip(), widget, QRect(), kHintHidePauseMs);
    return true;
  }
};

QIcon BundledIcon(const QString& name) {
  QIcon icon;
  icon.addFile(QStringLiteral(":/icons/%1-16.png").arg(name), QSize(16, 16));
  icon.addFile(QStringLiteral(":/icons/%1-32.png").arg(name), QSize(32, 32));
  return icon;
}

QString IdText(std::uint16_t id) {
  return QString::asprintf("%04X", static_cast<unsigned>(id));
}

void SetStatusColour(QWidget* label, const QColor& colour) {
  QPalette p = label->palette();
  p.setColor(QPalette::Active, QPalette::WindowText, colour);
  p.setColor(QPalette::Inactive, QPalette::WindowText, colour);
  p.setColor(QPalette::Disabled, QPalette::WindowText, colour);
  label->setPalette(p);
}

}  // namespace

TMainForm::TMainForm(const Services& services, const QString& directory, QWidget* parent)
    : QMainWindow(parent),
      m_services(services),
      m_cableInstall(services.cable),
      m_ui(new Ui::TMainForm) {
  m_ui->setupUi(this);
  // Designed at the window's size: a larger window gives its extra to the grid.
  auto* growth = new WindowGrowth(m_ui->Content, m_ui->InfoGrid, size());
  m_editor = new RecordEditor(m_services, directory.toStdString(), this);
  m_run = new ProgrammingRun(m_editor->Database(), m_editor->Grid(), m_services, this);

  SetUpRecordGrid(m_ui->InfoGrid, &m_editor->Grid());
  // A wider grid gives its extra width to the object's name, the column that is cut first.
  const int objectWidth = m_ui->InfoGrid->columnWidth(kObjectNameColumn);
  growth->OnGrown([grid = m_ui->InfoGrid, objectWidth](const QSize& extra) {
    grid->setColumnWidth(kObjectNameColumn, objectWidth + extra.width());
  });
  m_ui->FindBitBtn->setIcon(BundledIcon(QStringLiteral("find")));
  m_ui->BitBtn1->setIcon(BundledIcon(QStringLiteral("close")));

  // The status line counts the records that need programming.
  m_programmingCount = new QLabel(this);
  m_programmingCount->setObjectName(QStringLiteral("ProgrammingCountLabel"));
  m_programmingCount->setAccessibleDescription(Utf8(kTextMarkNeedsProgramming));
  statusBar()->setSizeGripEnabled(false);
  statusBar()->addWidget(m_programmingCount);
  // The line goes below the designed window, which keeps all of its height.
  resize(width(), height() + statusBar()->sizeHint().height());

  SetUpGridMenu();
  SetUpRecordControls();
  SetUpKeys();
  ConnectHandlers();
  ConnectControllers();
  FormCreate();
}

TMainForm::~TMainForm() {
  FormDestroy();
  // The controllers outlive the window's own part by a moment; nothing they report reaches it.
  m_editor->disconnect(this);
  m_run->disconnect(this);
}

void TMainForm::SetUpGridMenu() {
  QTableView* grid = m_ui->InfoGrid;
  // The text export has no visible button; the grid's context menu offers it for the selected
  // record.
  auto* exportAction = new QAction(Utf8(kActionExport), grid);
  exportAction->setObjectName(QStringLiteral("SaveFileAction"));
  grid->addAction(exportAction);
  grid->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(exportAction, &QAction::triggered, this, [this] { SaveFileBtnClick(); });
  auto* cardsAction = new QAction(Utf8(kActionCards), grid);
  cardsAction->setObjectName(QStringLiteral("CardsAction"));
  grid->addAction(cardsAction);
  connect(cardsAction, &QAction::triggered, this, [this] { CardsAction(); });
  auto* sampleAction = new QAction(Utf8(kActionFromSample), grid);
  sampleAction->setObjectName(QStringLiteral("SampleAction"));
  grid->addAction(sampleAction);
  connect(sampleAction, &QAction::triggered, this, [this] { SampleAction(); });
  auto* templatesAction = new QAction(Utf8(kActionTemplates), grid);
  templatesAction->setObjectName(QStringLiteral("TemplatesAction"));
  grid->addAction(templatesAction);
  connect(templatesAction, &QAction::triggered, this, [this] { TemplatesAction(); });
  auto* restoreAction = new QAction(Utf8(kActionRestore), grid);
  restoreAction->setObjectName(QStringLiteral("RestoreAction"));
  grid->addAction(restoreAction);
  connect(restoreAction, &QAction::triggered, this, [this] { RestoreAction(); });
  // A team database keeps every change of a record; the local file keeps none.
  if (m_editor->Database().KeepsHistory()) {
    auto* historyAction = new QAction(Utf8(kActionHistory), grid);
    historyAction->setObjectName(QStringLiteral("HistoryAction"));
    grid->addAction(historyAction);
    connect(historyAction, &QAction::triggered, this, [this] { HistoryAction(); });
  }
  // A team database's changes made without the server may meet a colleague's.
  if (m_editor->Database().Shared()) {
    auto* conflictsAction = new QAction(Utf8(kActionConflicts), grid);
    conflictsAction->setObjectName(QStringLiteral("ConflictsAction"));
    grid->addAction(conflictsAction);
    connect(conflictsAction, &QAction::triggered, this, [this] { ConflictsAction(); });
  }
  // The people of a team database are the server's logins in its two roles: only the team
  // store reaches them, through its connection.
  m_teamStore = dynamic_cast<team::TeamStore*>(&m_editor->Database());
  if (m_teamStore) {
    m_usersAction = new QAction(Utf8(kActionUsers), grid);
    m_usersAction->setObjectName(QStringLiteral("UsersAction"));
    grid->addAction(m_usersAction);
    connect(m_usersAction, &QAction::triggered, this, [this] { UsersAction(); });
    ShowUsersRight();
  }
}

void TMainForm::ShowUsersRight() {
  if (m_usersAction) m_usersAction->setEnabled(m_teamStore->MayManageUsers().value_or(false));
}

UsersForm* TMainForm::UsersWindow() const {
  return m_usersForm;
}

void TMainForm::UsersAction() {
  if (!m_teamStore) return;
  // What the last load heard from the server is enough to say no without asking it again; when
  // it has not been heard, the window asks it, and says no itself.
  if (m_teamStore->MayManageUsers() == false) {
    m_services.boxes->AppMessageBox(Utf8(team::NoUsersRightText({}, {})), Utf8(kCaptionUsers),
                                    BoxButtons::kOk, BoxIcon::kWarning);
    return;
  }
  if (!m_usersForm) m_usersForm = new UsersForm(*m_teamStore, *m_services.boxes, this);
  m_usersForm->show();
  m_usersForm->raise();
  m_usersForm->activateWindow();
}

void TMainForm::SetUpKeys() {
  // Ctrl+S and Escape act only where their buttons would: Save while it can be pressed, the
  // rollback's question while editing is on. Enter in the search line and Ctrl+F leave the
  // search alone while editing, when the line is disabled.
  auto* save = new QShortcut(QKeySequence(Utf8(kKeySave)), this);
  save->setObjectName(QStringLiteral("SaveKey"));
  connect(save, &QShortcut::activated, this, [this] {
    if (m_ui->SaveInfoBtn->isEnabled()) m_ui->SaveInfoBtn->click();
  });
  m_rollbackKey = new QShortcut(QKeySequence(Utf8(kKeyRollback)), this);
  m_rollbackKey->setObjectName(QStringLiteral("RollbackKey"));
  m_rollbackKey->setEnabled(false);
  connect(m_rollbackKey, &QShortcut::activated, this, [this] {
    if (m_editor->EditMode() && m_ui->EditBtn->isEnabled()) m_ui->EditBtn->click();
  });
  auto* find = new QShortcut(QKeySequence(Utf8(kKeyFind)), this);
  find->setObjectName(QStringLiteral("FindKey"));
  connect(find, &QShortcut::activated, this, [this] {
    if (!m_ui->FindEdit->isEnabled()) return;
    m_ui->FindEdit->setFocus(Qt::ShortcutFocusReason);
    m_ui->FindEdit->selectAll();
  });
  connect(m_ui->FindEdit, &QLineEdit::returnPressed, this, [this] {
    if (m_ui->FindBitBtn->isEnabled()) m_ui->FindBitBtn->click();
  });

  m_ui->SaveInfoBtn->setToolTip(m_ui->SaveInfoBtn->toolTip() +
                                Utf8(kHintSaveKey).arg(Utf8(kKeySave)));
  m_ui->EditBtn->setToolTip(m_ui->EditBtn->toolTip() +
                            Utf8(kHintRollbackKey).arg(Utf8(kKeyRollback)));
  m_ui->FindBitBtn->setToolTip(Utf8(kHintFind).arg(Utf8(kKeySearch), Utf8(kKeyFind)));
}

void TMainForm::ConnectHandlers() {
  connect(m_ui->EditBtn, &QPushButton::clicked, this, &TMainForm::EditBtnClick);
  connect(m_ui->SaveInfoBtn, &QPushButton::clicked, this, &TMainForm::SaveInfoBtnClick);
  connect(m_ui->ClearBtn, &QPushButton::clicked, this, &TMainForm::ClearBtnClick);
  connect(m_ui->FindBitBtn, &QPushButton::clicked, this, &TMainForm::FindBitBtnClick);
  connect(m_ui->SaveFileBtn, &QPushButton::clicked, this, &TMainForm::SaveFileBtnClick);
  connect(m_ui->StartPrgBtn, &QPushButton::clicked, this, &TMainForm::StartPrgBtnClick);
  connect(m_ui->StopPrgBtn, &QPushButton::clicked, this, &TMainForm::StopPrgBtnClick);
  connect(m_ui->FTDIButton, &QPushButton::clicked, this, &TMainForm::FTDIButtonClick);
  connect(m_ui->dParamButton, &QPushButton::clicked, this, &TMainForm::dParamButtonClick);
  connect(m_ui->wParamButton, &QPushButton::clicked, this, &TMainForm::wParamButtonClick);
  connect(m_ui->CheckMode0, &QCheckBox::toggled, this, &TMainForm::CheckMode0Click);
  connect(m_ui->CheckMode7, &QCheckBox::toggled, this, &TMainForm::CheckMode7Click);
  connect(m_ui->BitBtn1, &QPushButton::clicked, this, &QWidget::close);
  m_ui->ListBtn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  connect(m_ui->ListBtn, &QPushButton::clicked, this, &TMainForm::ListAction);

  // The grid reports both a move of the current row (keyboard or program) and every mouse click,
  // also on the row already selected.
  connect(m_ui->InfoGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { InfoGridClick(); });
  connect(m_ui->InfoGrid, &QAbstractItemView::clicked, this, [this] { InfoGridClick(); });
}

void TMainForm::ConnectControllers() {
  connect(m_editor, &RecordEditor::showRecordRequested, this, &TMainForm::ShowRecord);
  connect(m_editor, &RecordEditor::editModeChanged, this, &TMainForm::ShowEditMode);
  connect(m_editor, &RecordEditor::fieldsReadOnlyChanged, this, &TMainForm::ShowFieldsReadOnly);
  connect(m_editor, &RecordEditor::gridLocked, this,
          [this](bool locked) { m_ui->InfoGrid->setEnabled(!locked); });
  connect(m_editor, &RecordEditor::searchHit, this, &TMainForm::ShowSearchHit);
  connect(m_editor, &RecordEditor::loopCaptionsChanged, this, &TMainForm::ShowLoopCaptions);
  connect(m_editor, &RecordEditor::loadProgress, this, &TMainForm::ShowLoadProgress);
  connect(m_editor, &RecordEditor::databaseLoaded, this, &TMainForm::ShowDatabaseLoaded);
  connect(m_editor, &RecordEditor::databaseLoaded, this, &TMainForm::ShowUsersRight);
  connect(m_editor, &RecordEditor::linkChanged, this, &TMainForm::ShowUsersRight);
  connect(m_editor, &RecordEditor::writeInFlightChanged, this, &TMainForm::ShowWriteInFlight);
  connect(m_editor, &RecordEditor::editedElsewhere, this, &TMainForm::ShowEditedElsewhere);
  connect(m_editor, &RecordEditor::historyReady, this, &TMainForm::ShowHistory);
  connect(m_editor, &RecordEditor::linkChanged, this, &TMainForm::ShowLink);
  connect(m_editor, &RecordEditor::outboxChanged, this, &TMainForm::ShowOutbox);
  connect(m_editor, &RecordEditor::conflictsRequested, this, &TMainForm::ShowConflicts);
  connect(m_editor, &RecordEditor::listChanged, this, &TMainForm::ShowProgrammingCount);
  connect(m_editor, &RecordEditor::queued, this,
          [this](int record) { m_ui->TeamStatusLabel->setText(Utf8(kTextQueued).arg(record)); });
  connect(m_editor, &RecordEditor::serverSwitched, this, [this](const QString& where) {
    m_ui->TeamStatusLabel->setText(Utf8(kTextServerSwitched).arg(where));
  });
  m_ui->OutboxButton->setCursor(Qt::PointingHandCursor);
  connect(m_ui->OutboxButton, &QPushButton::clicked, this, [this] { ConflictsAction(); });
  // A close that waited for a write goes ahead once the handler that answered it is done.
  connect(m_editor, &RecordEditor::closeRequested, this, &QWidget::close, Qt::QueuedConnection);

  connect(m_run, &ProgrammingRun::started, this, [this](int record) {
    m_editor->SetCurrentRecord(record);
    m_ui->InfoGrid->setEnabled(false);
    m_editor->SetFieldsReadOnly(true);
  });
  connect(m_run, &ProgrammingRun::ended, this, [this] { m_ui->InfoGrid->setEnabled(true); });
  connect(m_run, &ProgrammingRun::progressChanged, m_ui->PrgProgress, &QProgressBar::setValue);
  connect(m_run, &ProgrammingRun::idsChanged, this,
          [this](std::uint16_t previous, std::uint16_t id) {
            m_ui->PredCRCSum->setText(IdText(previous));
            m_ui->CRCSum->setText(IdText(id));
          });
  connect(m_run, &ProgrammingRun::cableChosen, m_ui->FTDILabel, &QLabel::setText);
  connect(m_run, &ProgrammingRun::resultInFlightChanged, this, &TMainForm::ShowWriteInFlight);
  // A programming result changes its record as a save does: it counts toward the next copy.
  connect(m_run, &ProgrammingRun::resultInFlightChanged, this, [this](bool on) {
    if (!on) m_editor->DailyCopies().Changed();
  });
}

void TMainForm::FormCreate() {
  // Hints stay up 15 seconds, in every window of the utility.
  qApp->installEventFilter(new HintPauseFilter(this));
  m_run->LoadChosenCable();
  m_editor->LoadDatabase();
  ShowLocation();
  ShowLink();
  FillGrid();
  SetFieldsReadOnly(true);
}

void TMainForm::CreateDialogs() {
  if (!m_dubleForm) m_dubleForm = new TDubleForm(*m_editor, *m_services.boxes, this);
  if (!m_waitingForm) m_waitingForm = new TWaitingForm(*m_editor, *m_services.boxes, this);
  if (!m_ftdiForm) m_ftdiForm = new TFTDIForm(*m_run, *m_services.boxes, this);
}

void TMainForm::FormClose() {
  delete m_dubleForm;
  m_dubleForm = nullptr;
  delete m_waitingForm;
  m_waitingForm = nullptr;
  delete m_ftdiForm;
  m_ftdiForm = nullptr;
}

void TMainForm::FormDestroy() {
  if (m_destroyed) return;
  m_destroyed = true;
  // The worker's late hand-offs reach the image and the file: it ends before they go, and before
  // the day's copy takes what the file holds now, a result that came with the close included.
  m_run->EndWorker();
  m_editor->DailyCopies().Closing();
  m_editor->Database().Release();
}

bool TMainForm::FormCloseQuery() {
  return m_editor->CloseQuery();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // A close asked for from inside Start or Stop (a box shown while waiting for the worker) would
  // tear the window down under them.
  if (m_run->InControl() || !FormCloseQuery()) {
    event->ignore();
    return;
  }
  // Where the user left the window is where it opens next time.
  if (isVisible()) RememberWindowPlace({normalGeometry(), isMaximized()});
  FormClose();
  event->accept();
}

// --- grid and display ---

void TMainForm::FillGrid() {
  m_editor->FillGrid();
}

void TMainForm::InfoGridClick() {
  m_editor->SelectRecord(SelectedRow());
}

int TMainForm::SelectedRow() const {
  const QModelIndex current = m_ui->InfoGrid->currentIndex();
  return current.isValid() ? current.row() + 1 : 0;
}

void TMainForm::SelectRow(int row) {
  const RecordGridModel& model = m_editor->Grid();
  if (row < 1 || row > model.RowCount()) return;
  QTableView* grid = m_ui->InfoGrid;
  const QModelIndex at = model.index(row - 1, kFirstShownColumn);
  if (grid->currentIndex().row() != at.row()) {
    grid->selectionModel()->setCurrentIndex(
        at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  } else if (!grid->selectionModel()->isRowSelected(at.row(), {})) {
    grid->selectionModel()->select(at,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  grid->scrollTo(at, QAbstractItemView::EnsureVisible);
}

void TMainForm::SetTopRow(int row) {
  const RecordGridModel& model = m_editor->Grid();
  if (row < 1 || row > model.RowCount()) return;
  m_ui->InfoGrid->scrollTo(model.index(row - 1, kFirstShownColumn),
                           QAbstractItemView::PositionAtTop);
}

void TMainForm::RestoreAction() {
  if (!m_editor->MayRestore(m_run->PrgActive())) return;
  // The dialog opens where the copies are.
  const QString file = m_services.files->OpenFileName(
      this, {Utf8(kRestoreDialogTitle), Utf8(kRestoreSuffix), m_editor->BackupFolder()});
  if (file.isEmpty()) return;
  QString summary;
  const std::optional<core::CheckedCopy> copy = m_editor->CheckCopy(file, &summary);
  if (!copy) return;
  RestoreForm form(m_editor->DescribeDatabase(), summary, std::max(1, SelectedRow()), this);
  if (restoreRunner) {
    restoreRunner(form);
  } else {
    form.exec();
  }
  switch (form.Chosen()) {
    case RestoreForm::Choice::kWhole:
      m_editor->RestoreWhole(file, *copy);
      break;
    case RestoreForm::Choice::kRecord:
      m_editor->RestoreRecord(file, *copy, form.Record());
      break;
    case RestoreForm::Choice::kNothing:
      break;
  }
}

void TMainForm::CardsAction() {
  const int record = SelectedRow();
  if (record < 1 || record > core::kRecordCount) return;
  m_editor->ExportCards({record}, this);
}

void TMainForm::HistoryAction() {
  const int record = SelectedRow();
  if (record < 1 || record > core::kRecordCount) return;
  m_editor->ShowHistory(record);
}

void TMainForm::ShowHistory(int record, const core::HistoryReply& reply) {
  auto* form = new HistoryForm(record, this);
  form->Show(reply);
  form->show();
}

ConflictsForm* TMainForm::ConflictsWindow() const {
  return m_conflictsForm;
}

void TMainForm::ConflictsAction() {
  ShowConflicts(SelectedRow());
}

void TMainForm::ShowConflicts(int record) {
  if (!m_conflictsForm) {
    m_conflictsForm = new ConflictsForm(*m_editor, this);
    const auto refresh = [this] {
      if (m_conflictsForm) m_conflictsForm->Refresh();
    };
    connect(m_editor, &RecordEditor::outboxChanged, m_conflictsForm, refresh);
    connect(m_editor, &RecordEditor::writeInFlightChanged, m_conflictsForm, refresh);
    connect(m_conflictsForm, &ConflictsForm::editRequested, this, [this](int chosen) {
      if (!m_editor->EditFromConflict(chosen, m_run->PrgActive())) return;
      SelectRow(chosen);
      // It goes once its click is over; the next one opens anew.
      ConflictsForm* done = m_conflictsForm;
      m_conflictsForm = nullptr;
      done->close();
    });
  }
  m_conflictsForm->Refresh(record);
  m_conflictsForm->show();
  m_conflictsForm->raise();
  m_conflictsForm->activateWindow();
}

RecordListForm* TMainForm::ListWindow() const {
  return m_listForm;
}

void TMainForm::ListAction() {
  if (!m_listForm) {
    m_listForm = new RecordListForm(*m_editor, this);
    connect(m_listForm, &RecordListForm::recordChosen, this, &TMainForm::ShowFromList);
    connect(m_listForm, &RecordListForm::bulkChangeRequested, this, &TMainForm::BulkAction);
  }
  m_listForm->show();
  m_listForm->raise();
  m_listForm->activateWindow();
}

void TMainForm::BulkAction(const std::vector<int>& records) {
  if (!m_editor->MayChangeMany(m_run->PrgActive())) return;
  QWidget* owner = m_listForm ? static_cast<QWidget*>(m_listForm) : this;
  BulkChangeForm form(*m_editor, *m_services.boxes, records, owner);
  if (bulkRunner) {
    bulkRunner(form);
  } else {
    form.exec();
  }
}

bool TMainForm::CreateFromSettings(const core::SlotBytes& settings) {
  const int record = m_editor->CreateFromSettings(SelectedRow(), settings, m_run->PrgActive());
  if (record == 0) return false;
  // The grid shows the record being made (the edit's own copy, as for any edit).
  SelectRow(record);
  ShowRecord();
  return true;
}

void TMainForm::SampleAction() {
  if (m_editor->EditMode()) {
    m_services.boxes->AppMessageBox(Utf8(kTextExportWhileEditing), Utf8(kCaptionFromSample),
                                    BoxButtons::kOk, BoxIcon::kInformation);
    return;
  }
  if (const std::optional<core::SlotBytes> settings = m_editor->SampleSettings())
    CreateFromSettings(*settings);
}

void TMainForm::TemplatesAction() {
  if (!m_editor->TemplatesKept()) {
    m_services.boxes->AppMessageBox(Utf8(kTextTemplatesUnavailable), Utf8(kCaptionTemplates),
                                    BoxButtons::kOk, BoxIcon::kInformation);
    return;
  }
  TemplatesForm form(
      *m_editor,
      [this](const core::SlotBytes& settings) {
        if (m_editor->EditMode()) {
          m_services.boxes->AppMessageBox(Utf8(kTextExportWhileEditing), Utf8(kCaptionFromSample),
                                          BoxButtons::kOk, BoxIcon::kInformation);
          return false;
        }
        return CreateFromSettings(settings);
      },
      this);
  if (templatesRunner) {
    templatesRunner(form);
  } else {
    form.exec();
  }
}

void TMainForm::ShowFromList(int record) {
  if (record < 1 || record > core::kRecordCount) return;
  // While editing the grid takes no click: the edit is saved or given up first.
  if (m_editor->EditMode()) {
    m_services.boxes->AppMessageBox(Utf8(kTextExportWhileEditing), Utf8(kCaptionList),
                                    BoxButtons::kOk, BoxIcon::kInformation);
    return;
  }
  if (m_run->PrgActive()) {
    m_services.boxes->AppMessageBox(Utf8(kTextListWhileProgramming), Utf8(kCaptionList),
                                    BoxButtons::kOk, BoxIcon::kInformation);
    return;
  }
  if (!m_ui->InfoGrid->isEnabled()) return;
  SelectRow(record);
  InfoGridClick();
  raise();
  activateWindow();
}

void TMainForm::ShowProgrammingCount() {
  const core::RecordList& list = m_editor->List();
  QString text = Utf8(kTextProgrammingCount).arg(list.NeedsCount());
  if (const int unreadable = list.UnreadableCount(); unreadable > 0)
    text += Utf8(kTextProgrammingUnreadable).arg(unreadable);
  m_programmingCount->setText(text);
  m_programmingCount->setAccessibleName(text);
}

void TMainForm::ShowLink() {
  const core::HomeLink link = m_editor->Database().Link();
  QString text;
  if (link.trying) {
    text = Utf8(kTextConnecting);
  } else if (link.refused) {
    text = Utf8(kTextLoginRefused);
  } else if (!link.reached && !link.copyFrom.empty()) {
    text = Utf8(kTextOffline).arg(QString::fromStdString(link.copyFrom));
  }
  m_ui->LinkLabel->setText(text);
  m_ui->LinkLabel->setToolTip(QString::fromStdString(link.why));
  SetStatusColour(m_ui->LinkLabel, kEditOffColour);
  ShowLocation();
}

void TMainForm::ShowOutbox() {
  const core::OutboxCount waiting = m_editor->Database().Waiting();
  QString text;
  if (waiting.changes > 0) {
    text = Utf8(kTextOutboxCount).arg(waiting.changes);
    if (waiting.conflicts > 0) text += Utf8(kTextOutboxConflicts).arg(waiting.conflicts);
  }
  m_ui->OutboxButton->setText(text);
  if (!text.isEmpty()) m_ui->OutboxButton->setAccessibleName(text);
  m_ui->OutboxButton->setVisible(!text.isEmpty());
}

void TMainForm::ShowLocation() {
  m_ui->DatabaseLabel->setText(Utf8(kDatabaseLabelPrefix) +
                               QString::fromStdString(m_editor->Database().Location()));
}

void TMainForm::ShowLoadProgress(int done, int total) {
  if (!m_loadProgress) {
    m_loadProgress = new QProgressDialog(Utf8(kTextLoading), Utf8(kButtonCancel), 0, total, this);
    m_loadProgress->setObjectName(QStringLiteral("LoadProgressWindow"));
    m_loadProgress->setWindowTitle(Utf8(kCaptionLoading));
    m_loadProgress->setWindowModality(Qt::WindowModal);
    // A load that is over before anyone notices shows no window.
    m_loadProgress->setMinimumDuration(300);
    m_loadProgress->setAutoReset(false);
    m_loadProgress->setAutoClose(false);
    connect(m_loadProgress, &QProgressDialog::canceled, m_editor, &RecordEditor::CancelLoad);
  }
  m_loadProgress->setMaximum(total);
  m_loadProgress->setValue(done);
}

void TMainForm::ShowDatabaseLoaded() {
  if (m_loadProgress) {
    m_loadProgress->deleteLater();
    m_loadProgress = nullptr;
  }
  ShowLocation();
}

void TMainForm::ShowWriteInFlight(bool on) {
  const bool busy = m_editor->WriteInFlight() || m_run->ResultInFlight();
  m_ui->TeamStatusLabel->setText(busy ? Utf8(kTextSaving) : QString());
  m_ui->SaveInfoBtn->setEnabled(!busy && m_editor->EditMode());
  m_ui->ClearBtn->setEnabled(!busy && m_editor->EditMode());
  m_ui->EditBtn->setEnabled(!busy);
  if (!on && !busy && m_startPending) {
    m_startPending = false;
    StartPrgBtnClick();
  }
}

void TMainForm::ShowEditedElsewhere(int record, const QString& by, const QString& at) {
  m_ui->TeamStatusLabel->setText(Utf8(kTextEditedElsewhere).arg(record).arg(by, at));
}

// --- editor ---

void TMainForm::ShowEditMode(bool on) {
  // A notice about the record being edited is over with the edit.
  if (!m_editor->WriteInFlight()) m_ui->TeamStatusLabel->clear();
  m_ui->InfoGrid->setEnabled(!on);
  m_ui->EditBtn->setText(Utf8(on ? kEditOffButton : kEditOnButton));
  m_ui->EditStatusLabel->setText(Utf8(on ? kEditOnStatus : kEditOffStatus));
  SetStatusColour(m_ui->EditStatusLabel, on ? kEditOnColour : kEditOffColour);
  m_ui->SaveInfoBtn->setEnabled(on);
  m_ui->ClearBtn->setEnabled(on);
  m_ui->FindBitBtn->setEnabled(!on);
  m_ui->FindEdit->setEnabled(!on);
  m_rollbackKey->setEnabled(on);
}

void TMainForm::EditBtnClick() {
  m_editor->ToggleEditMode(SelectedRow(), m_run->PrgActive());
}

void TMainForm::SaveInfoBtnClick() {
  if (!m_editor->EditMode()) return;
  m_editor->Save(ReadSaveInput());
}

void TMainForm::ClearBtnClick() {
  m_editor->Clear();
}

void TMainForm::FindBitBtnClick() {
  m_editor->Find(m_ui->FindEdit->text());
}

void TMainForm::SaveFileBtnClick() {
  m_editor->Export(SelectedRow(), this);
}

// --- options ---

void TMainForm::dParamButtonClick() {
  if (m_dubleForm != nullptr) m_dubleForm->exec();
}

void TMainForm::wParamButtonClick() {
  if (m_waitingForm != nullptr) m_waitingForm->exec();
}

// --- programming ---

void TMainForm::StartPrgBtnClick() {
  // The record a run sends is the one the database holds: a write on its way comes first.
  if (m_editor->WriteInFlight() || m_run->ResultInFlight()) {
    m_startPending = true;
    return;
  }
  m_run->Start(
      {RequiredFieldsEmpty(), m_editor->EditMode(), m_editor->CurrentRecord(), SelectedRow()});
}

void TMainForm::StopPrgBtnClick() {
  m_run->Stop();
}

void TMainForm::FTDIButtonClick() {
  if (m_ftdiForm != nullptr) m_ftdiForm->exec();
}

}  // namespace q7::app
