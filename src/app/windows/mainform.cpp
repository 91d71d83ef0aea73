#include "windows/mainform.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QColor>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressDialog>
#include <QStyleOptionHeader>
#include <QStylePainter>
#include <QToolTip>
#include <stdexcept>
#include <string>
#include <utility>

#include "app_texts.h"
#include "database/record_layout.h"
#include "editor/record_fields.h"
#include "layouts/ui_mainform.h"
#include "services/cp1251_qt.h"
#include "windows/duble_form.h"
#include "windows/ftdi_form.h"
#include "windows/history_form.h"
#include "windows/restore_form.h"
#include "windows/waiting_form.h"

namespace q7::app {

namespace {

constexpr int kHintHidePauseMs = 15000;
constexpr int kGridRowHeight = 24;
constexpr std::array<int, RecordGridModel::kColumnCount> kGridColumnWidths{40,  62,  132,
                                                                           315, 119, 133};
constexpr int kFirstShownColumn = 1;     // column 0 is shown by the row header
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

// Paints the grid's corner as a header section carrying the fixed column's heading.
class CornerHeading : public QObject {
 public:
  CornerHeading(QString text, QObject* parent) : QObject(parent), m_text(std::move(text)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* corner = static_cast<QWidget*>(watched);
    QStyleOptionHeader option;
    option.initFrom(corner);
    // The corner is disabled (it selects nothing); its heading is drawn as the other headings.
    option.state |= QStyle::State_Enabled | QStyle::State_Raised;
    option.palette.setCurrentColorGroup(corner->parentWidget()->isEnabled() ? QPalette::Active
                                                                            : QPalette::Disabled);
    option.rect = corner->rect();
    option.text = m_text;
    option.textAlignment = Qt::AlignCenter;
    option.position = QStyleOptionHeader::OnlyOneSection;
    QStylePainter painter(corner);
    painter.drawControl(QStyle::CE_Header, option);
    return true;
  }

 private:
  QString m_text;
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
  m_editor = new RecordEditor(m_services, directory.toStdString(), this);
  m_run = new ProgrammingRun(m_editor->Database(), m_editor->Grid(), m_services, this);

  // The grid: header row and column widths; rows of fixed height so 9000 of them cost nothing
  // to lay out. The record-number column is the fixed one: the view's row header shows it (drawn
  // as a header, never selected, never scrolled sideways), its heading sits in the corner.
  QTableView* grid = m_ui->InfoGrid;
  grid->setModel(&m_editor->Grid());
  QHeaderView* numbers = grid->verticalHeader();
  numbers->setMinimumSectionSize(0);
  numbers->setSectionResizeMode(QHeaderView::Fixed);
  numbers->setDefaultSectionSize(kGridRowHeight);
  numbers->setFixedWidth(kGridColumnWidths[0]);
  grid->setColumnHidden(0, true);
  // The corner would select all 9000 rows; it only carries the column's heading.
  grid->setCornerButtonEnabled(false);
  if (auto* corner = grid->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
    corner->installEventFilter(new CornerHeading(Utf8(kGridHeaders[0]), corner));
  grid->horizontalHeader()->setStretchLastSection(false);
  grid->horizontalHeader()->setHighlightSections(false);
  for (int c = 1; c < RecordGridModel::kColumnCount; ++c)
    grid->setColumnWidth(c, kGridColumnWidths[static_cast<std::size_t>(c)]);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setWordWrap(false);

  m_ui->FindBitBtn->setIcon(BundledIcon(QStringLiteral("find")));
  m_ui->BitBtn1->setIcon(BundledIcon(QStringLiteral("close")));

  // The text export has no visible button; the grid's context menu offers it for the selected
  // record.
  auto* exportAction = new QAction(Utf8(kActionExport), grid);
  exportAction->setObjectName(QStringLiteral("SaveFileAction"));
  grid->addAction(exportAction);
  grid->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(exportAction, &QAction::triggered, this, [this] { SaveFileBtnClick(); });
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

  // One button group per loop: ids 0..3 are the items "Выкл.", "Охр.", "Пож.", "КТС".
  const std::array<std::array<QRadioButton*, 4>, core::kLoopCount> loopItems{{
      {m_ui->CordRadio1Item0, m_ui->CordRadio1Item1, m_ui->CordRadio1Item2, m_ui->CordRadio1Item3},
      {m_ui->CordRadio2Item0, m_ui->CordRadio2Item1, m_ui->CordRadio2Item2, m_ui->CordRadio2Item3},
      {m_ui->CordRadio3Item0, m_ui->CordRadio3Item1, m_ui->CordRadio3Item2, m_ui->CordRadio3Item3},
      {m_ui->CordRadio4Item0, m_ui->CordRadio4Item1, m_ui->CordRadio4Item2, m_ui->CordRadio4Item3},
      {m_ui->CordRadio5Item0, m_ui->CordRadio5Item1, m_ui->CordRadio5Item2, m_ui->CordRadio5Item3},
      {m_ui->CordRadio6Item0, m_ui->CordRadio6Item1, m_ui->CordRadio6Item2, m_ui->CordRadio6Item3},
  }};
  for (std::size_t loop = 0; loop < loopItems.size(); ++loop) {
    auto* group = new QButtonGroup(this);
    group->setObjectName(QStringLiteral("CordRadio%1Group").arg(loop + 1));
    for (int id = 0; id < 4; ++id)
      group->addButton(loopItems[loop][static_cast<std::size_t>(id)], id);
    m_loopGroups[loop] = group;
    SetLoopIndex(static_cast<int>(loop) + 1, 0);
  }

  // The controls of the record fields, by the names the fields' table gives them.
  for (std::size_t i = 0; i < core::kRecordFields.size(); ++i) {
    const std::string_view name = core::kRecordFields[i].control;
    if (name.empty()) continue;
    m_fieldEdits[i] = findChild<QLineEdit*>(Utf8(name));
    if (m_fieldEdits[i] == nullptr)
      throw std::logic_error("the main window has no control " + std::string(name));
  }

  // Record texts are stored in Windows-1251: the edits refuse what it cannot hold.
  auto* validator = new Cp1251Validator(this);
  for (std::size_t i = 0; i < core::kRecordEditCount; ++i) m_fieldEdits[i]->setValidator(validator);
  m_ui->FindEdit->setValidator(validator);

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
  connect(m_editor, &RecordEditor::writeInFlightChanged, this, &TMainForm::ShowWriteInFlight);
  connect(m_editor, &RecordEditor::editedElsewhere, this, &TMainForm::ShowEditedElsewhere);
  connect(m_editor, &RecordEditor::historyReady, this, &TMainForm::ShowHistory);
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
}

void TMainForm::FormCreate() {
  // Hints stay up 15 seconds, in every window of the utility.
  qApp->installEventFilter(new HintPauseFilter(this));
  m_run->LoadChosenCable();
  m_editor->LoadDatabase();
  ShowLocation();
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
  // The worker's late hand-offs reach the image and the file: it ends before they go.
  m_run->EndWorker();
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

int TMainForm::LoopIndex(int loop) const {
  if (loop < 1 || loop > core::kLoopCount) return -1;
  return m_loopGroups[static_cast<std::size_t>(loop - 1)]->checkedId();
}

void TMainForm::SetLoopIndex(int loop, int index) {
  if (loop < 1 || loop > core::kLoopCount) return;
  QButtonGroup* group = m_loopGroups[static_cast<std::size_t>(loop - 1)];
  if (QAbstractButton* button = group->button(index)) {
    button->setChecked(true);
    return;
  }
  // No item: an exclusive group cannot uncheck its last button, so lift exclusivity briefly.
  group->setExclusive(false);
  for (QAbstractButton* b : group->buttons()) b->setChecked(false);
  group->setExclusive(true);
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
  RestoreForm form(summary, std::max(1, SelectedRow()), this);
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

void TMainForm::ShowRecord() {
  const int current = m_editor->CurrentRecord();
  const std::uint8_t* s = m_editor->ShownRecord();
  const std::uint8_t* d = m_editor->ShownDefaults();
  if (!s || !d) return;
  Ui::TMainForm& ui = *m_ui;

  for (std::size_t i = 0; i < core::kRecordFields.size(); ++i)
    if (QLineEdit* edit = m_fieldEdits[i])
      edit->setText(FromCp1251(core::FieldText(core::kRecordFields[i], s, d).View()));

  const std::uint8_t maskA = core::GetU8(s, core::CordMaskA);
  const std::uint8_t maskB = core::GetU8(s, core::CordMaskB);
  for (int loop = 1; loop <= core::kLoopCount; ++loop) SetLoopIndex(loop, core::kLoopOff);
  for (int k = 0; k < core::kLoopCount; ++k) SetLoopIndex(k + 1, core::LoopTypeOf(maskA, maskB, k));

  const std::uint8_t mode = core::GetU8(s, core::ModeBits);
  auto bit = [mode](int k) { return ((mode >> k) & 1) != 0; };
  ui.CheckMode5->setChecked(bit(5));
  ui.CheckMode3->setChecked(bit(3));
  ui.CheckMode1->setChecked(bit(1));
  ui.CheckMode2->setChecked(bit(2));
  ui.CheckMode4->setChecked(bit(4));
  ui.CheckMode6->setChecked(bit(6));
  ui.CheckMode0->setChecked(bit(0));
  const bool delayShown = core::DelayShown(s);
  ui.CheckMode7->setChecked(delayShown);

  // From the state just set, not from the boxes' handlers: the result must not depend on whether
  // setting a box programmatically runs them.
  ui.dParamButton->setEnabled(ui.CheckMode0->isChecked());
  const bool delayTicked = ui.CheckMode7->isChecked();
  ui.wParamButton->setEnabled(delayTicked);
  ShowLoopCaptions(delayTicked, core::GetU8(s, core::DelaySec), core::GetU8(s, core::PassMask));

  SelectRow(current);
}

void TMainForm::ShowLoopCaptions(bool delayShown, std::uint8_t delaySec, std::uint8_t passMask) {
  const std::array<QGroupBox*, core::kLoopCount> boxes{m_ui->CordRadio1, m_ui->CordRadio2,
                                                       m_ui->CordRadio3, m_ui->CordRadio4,
                                                       m_ui->CordRadio5, m_ui->CordRadio6};
  for (int loop = 1; loop <= core::kLoopCount; ++loop) {
    QString caption = Utf8(kLoopCaption).arg(loop);
    if (delayShown) {
      if (loop == 1)
        caption += Utf8(kLoopDelayMark).arg(unsigned{delaySec});
      else if ((passMask >> (loop - 1)) & 1)
        caption += Utf8(kLoopPassMark);
    }
    QGroupBox* box = boxes[static_cast<std::size_t>(loop - 1)];
    box->setTitle(caption);
    // Set, not derived: a group inside a group would be announced with the outer one's title.
    box->setAccessibleName(caption);
  }
}

void TMainForm::ShowSearchHit(int record, int step) {
  SetTopRow(record);
  ShowRecord();
  // The two dates have no control: their hits move no focus.
  if (step < 1 || step > static_cast<int>(m_fieldEdits.size())) return;
  if (QWidget* focus = m_fieldEdits[static_cast<std::size_t>(step - 1)])
    focus->setFocus(Qt::OtherFocusReason);
}

// --- editor ---

void TMainForm::ShowFieldsReadOnly(bool readOnly) {
  for (std::size_t i = 0; i < core::kRecordEditCount; ++i) m_fieldEdits[i]->setReadOnly(readOnly);
  m_ui->CordBox->setEnabled(!readOnly);
  m_ui->ModeBox->setEnabled(!readOnly);
}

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
}

// What save checks and stores: the record controls as Windows-1251 bytes, the loops and boxes.
core::SaveInput TMainForm::ReadSaveInput() const {
  const Ui::TMainForm& ui = *m_ui;
  core::SaveInput in;
  for (std::size_t i = 0; i < core::kRecordEditCount; ++i)
    in.texts[i] = ToCp1251(m_fieldEdits[i]->text());
  for (int loop = 1; loop <= core::kLoopCount; ++loop) in.loops[loop - 1] = LoopIndex(loop);
  const std::array<const QCheckBox*, 8> modes{ui.CheckMode0, ui.CheckMode1, ui.CheckMode2,
                                              ui.CheckMode3, ui.CheckMode4, ui.CheckMode5,
                                              ui.CheckMode6, ui.CheckMode7};
  for (std::size_t k = 0; k < modes.size(); ++k) in.modes[k] = modes[k]->isChecked();
  return in;
}

bool TMainForm::RequiredFieldsEmpty() const {
  return core::RequiredFieldsEmpty(ReadSaveInput());
}

bool TMainForm::DupParamsIncomplete() const {
  return m_editor->DupParamsIncomplete(m_ui->CheckMode0->isChecked());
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

void TMainForm::CheckMode0Click() {
  m_ui->dParamButton->setEnabled(m_ui->CheckMode0->isChecked());
}

void TMainForm::CheckMode7Click() {
  if (!m_ui->CheckMode7->isChecked()) {
    m_ui->wParamButton->setEnabled(false);
    ShowLoopCaptions(false, 0, 0);
    return;
  }
  m_ui->wParamButton->setEnabled(true);
  // The box was clear until now, so every loop carries its plain caption and the marked ones
  // follow from the record's own values, even for an empty record.
  const std::uint8_t* record = m_editor->ShownRecord();
  const std::uint8_t delay = record != nullptr ? core::GetU8(record, core::DelaySec) : 0;
  const std::uint8_t mask = record != nullptr ? core::GetU8(record, core::PassMask) : 0;
  ShowLoopCaptions(true, delay, mask);
}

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
