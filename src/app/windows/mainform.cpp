#include "windows/mainform.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMainWindow>
#include <QToolTip>

#include "app_texts.h"
#include "controllers/usb_thread.h"
#include "models/record_grid_model.h"
#include "services/cable_settings.h"
#include "services/cp1251.h"
#include "text/texts.h"
#include "ui_mainform.h"
#include "windows/duble_form.h"
#include "windows/ftdi_form.h"
#include "windows/waiting_form.h"

namespace q7::app {

namespace {

constexpr int kHintHidePauseMs = 15000;
constexpr int kGridRowHeight = 24;
constexpr std::array<int, RecordGridModel::kColumnCount> kGridColumnWidths{40,  62,  132,
                                                                           315, 119, 133};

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

}  // namespace

TMainForm::TMainForm(const Services& services, const QString& directory, QWidget* parent)
    : QMainWindow(parent),
      Database(*services.store, directory.toStdString()),
      m_services(services),
      m_cableInstall(services.cable),
      m_ui(new Ui::TMainForm) {
  m_ui->setupUi(this);

  // The grid: header row and column widths; rows of fixed height so 9000 of them cost nothing
  // to lay out.
  m_gridModel = new RecordGridModel(this);
  QTableView* grid = m_ui->InfoGrid;
  grid->setModel(m_gridModel);
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setMinimumSectionSize(0);
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->verticalHeader()->setDefaultSectionSize(kGridRowHeight);
  grid->horizontalHeader()->setStretchLastSection(false);
  grid->horizontalHeader()->setHighlightSections(false);
  for (int c = 0; c < RecordGridModel::kColumnCount; ++c)
    grid->setColumnWidth(c, kGridColumnWidths[static_cast<std::size_t>(c)]);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setWordWrap(false);

  // The text export has no visible button; the grid's context menu offers it for the selected
  // record.
  auto* exportAction = new QAction(Utf8(kActionExport), grid);
  exportAction->setObjectName(QStringLiteral("SaveFileAction"));
  grid->addAction(exportAction);
  grid->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(exportAction, &QAction::triggered, this, [this] { SaveFileBtnClick(); });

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

  // Record texts are stored in Windows-1251: the edits refuse what it cannot hold.
  auto* validator = new Cp1251Validator(this);
  for (QLineEdit* edit :
       {m_ui->CodeUO,      m_ui->CardPCN,    m_ui->IPdns1,    m_ui->PortServ1, m_ui->AccessGPRS1,
        m_ui->LoginGPRS1,  m_ui->PassGPRS1,  m_ui->PinSim1,   m_ui->IPdns2,    m_ui->PortServ2,
        m_ui->AccessGPRS2, m_ui->LoginGPRS2, m_ui->PassGPRS2, m_ui->PinSim2,   m_ui->PhoneSim1,
        m_ui->PukSim1,     m_ui->NumSim1,    m_ui->PhoneSim2, m_ui->PukSim2,   m_ui->NumSim2,
        m_ui->ObjectName,  m_ui->NoteEdit,   m_ui->FindEdit})
    edit->setValidator(validator);

  ConnectHandlers();

  CurrentRecord = 1;
  FindRecord = 0;
  FindField = 0;
  EditMode = false;
  PrgActive = false;
  USBThread.reset();
  CableSerial.fill('\0');
  CableKnown = false;

  FormCreate();
}

TMainForm::~TMainForm() {
  FormDestroy();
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

void TMainForm::FormCreate() {
  // Hints stay up 15 seconds, in every window of the utility.
  qApp->installEventFilter(new HintPauseFilter(this));

  CableKnown = ReadCableSerial(CableSerial);
  if (CableKnown) {
    CableSerial.back() = '\0';
    m_ui->FTDILabel->setText(FromCp1251(CableSerial.data()));
  }

  Database.LoadDatabase([this](const std::string& text) { ShowDatabaseMessage(text); });
  FillGrid();
  SetFieldsReadOnly(true);
  FieldsReadOnly = true;
}

void TMainForm::ShowDatabaseMessage(const std::string& text) {
  m_services.boxes->AppMessageBox(QString::fromStdString(text), Utf8(core::kCaptionAttention));
}

void TMainForm::CreateDialogs() {
  if (!DubleForm) DubleForm = new TDubleForm(this, *m_services.boxes);
  if (!WaitingForm) WaitingForm = new TWaitingForm(this, *m_services.boxes);
  if (!FTDIForm) FTDIForm = new TFTDIForm(this, *m_services.boxes);
}

void TMainForm::FormClose() {
  delete DubleForm;
  DubleForm = nullptr;
  delete WaitingForm;
  WaitingForm = nullptr;
  delete FTDIForm;
  FTDIForm = nullptr;
}

void TMainForm::FormDestroy() {
  if (m_destroyed) return;
  m_destroyed = true;
  // The worker's late hand-offs reach the image and the file: it ends before they go.
  EndWorker();
  Database.Release();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // A close asked for from inside Start or Stop (a box shown while waiting for the worker) would
  // tear the window down under them.
  if (m_inProgrammingControl || !FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

int TMainForm::SelectedRow() const {
  const QModelIndex current = m_ui->InfoGrid->currentIndex();
  return current.isValid() ? current.row() + 1 : 0;
}

void TMainForm::SelectRow(int row) {
  if (row < 1 || row > m_gridModel->RowCount()) return;
  QTableView* grid = m_ui->InfoGrid;
  const QModelIndex at = m_gridModel->index(row - 1, 0);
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
  if (row < 1 || row > m_gridModel->RowCount()) return;
  m_ui->InfoGrid->scrollTo(m_gridModel->index(row - 1, 0), QAbstractItemView::PositionAtTop);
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

}  // namespace q7::app
