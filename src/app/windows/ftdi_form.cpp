#include "windows/ftdi_form.h"

#include <QDialog>
#include <QListWidget>
#include <QShowEvent>
#include <cstring>

#include "programming/cable_list.h"
#include "programming/config_image.h"
#include "services/cp1251.h"
#include "windows/mainform.h"
#include "services/message_box.h"
#include "ui_ftdi_form.h"

namespace {

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TFTDIForm::TFTDIForm(TMainForm* main)
    : QDialog(main), m_main(main), m_ui(std::make_unique<Ui::TFTDIForm>()) {
  m_ui->setupUi(this);
  connect(m_ui->BitBtnOk, &QPushButton::clicked, this, &TFTDIForm::BitBtnOkClick);
  connect(m_ui->BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFTDIForm::~TFTDIForm() = default;

void TFTDIForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TFTDIForm::FormShow() {
  m_ui->ListBox1->clear();
  prg::SerialBuffers buffers;
  DWORD count = 0;
  const FT_STATUS status = prg::ListCables(buffers, &count);
  if (count == 0 || status != FT_OK) {
    m_ui->Label1->setText(QStringLiteral("Не обнаружено ни одного FTDI устр.-ва"));
    return;
  }
  const int listed = static_cast<int>(std::min<DWORD>(count, prg::kListedCables));
  for (int i = 0; i < listed; ++i) {
    const std::size_t n = strnlen(buffers[i].data(), buffers[i].size());
    if (n > 0) m_ui->ListBox1->addItem(FromCp1251(std::string_view(buffers[i].data(), n)));
  }
  static const char* const kFound[] = {
      "Обнаружено одно FTDI устройство:", "Обнаружено два FTDI устройства:",
      "Обнаружено три FTDI устройства:", "Обнаружено четыре FTDI устройства:"};
  m_ui->Label1->setText(QString::fromUtf8(kFound[listed - 1]));
  // A cable without a readable serial cannot be listed or opened; the user needs to know why.
  if (D2xxUnreadableSerials() > 0)
    AppMessageBox(Utf8(prg::kUnreadableMessage), windowTitle(), mb::kOk, mb::kInformation);
}

void TFTDIForm::BitBtnOkClick() {
  const QList<QListWidgetItem*> selected = m_ui->ListBox1->selectedItems();
  if (!selected.isEmpty()) {
    const QString serial = selected.constFirst()->text();
    if (ToCp1251(serial).size() > prg::kMaxCableSerial)
      AppMessageBox(Utf8(prg::kTooLongMessage).arg(serial), Utf8(prg::kRefusedCaption), mb::kOk,
                    mb::kInformation);
    else
      m_main->SetChosenCable(serial);
  }
  accept();
}
