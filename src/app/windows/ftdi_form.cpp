/*
 * Lists the serial numbers of the connected cables each time the program shows the dialog, and on
 * OK hands the selected one to the CableChooser. Serials are code page 1251 bytes on the cable
 * side and QString in the list, so they are converted on the way in and again to measure their
 * length. OK closes the dialog whether or not a choice was passed on.
 */
#include "windows/ftdi_form.h"

#include <QDialog>
#include <QListWidget>
#include <QShowEvent>
#include <cstring>

#include "layouts/ui_ftdi_form.h"
#include "programming/cable_list.h"
#include "programming/config_image.h"
#include "services/cp1251_qt.h"
#include "text/texts.h"
#include "texts/app_texts.h"

namespace q7::app {

TFTDIForm::TFTDIForm(CableChooser& choice, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), m_choice(choice), m_boxes(boxes), m_ui(std::make_unique<Ui::TFTDIForm>()) {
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
  core::SerialBuffers buffers;
  core::DWORD count = 0;
  const core::FT_STATUS status = core::ListCables(buffers, &count);
  // A failed call and a successful one without cables end alike: the list stays empty and the
  // messages about missing serials are not reached.
  if (count == 0 || status != core::FT_OK) {
    m_ui->Label1->setText(Utf8(kTextNoCablesFound));
    return;
  }
  // More cables can be connected than there are buffers. With 6 connected and 4 listed, the loop
  // reads 4 buffers and the label takes the text at index 3.
  const int listed = static_cast<int>(std::min<core::DWORD>(count, core::kListedCables));
  for (int i = 0; i < listed; ++i) {
    // The length stops at the buffer's end, so a serial that fills it without a terminating zero
    // is still read within bounds. An empty serial adds no row.
    const std::size_t n = strnlen(buffers[i].data(), buffers[i].size());
    if (n > 0) m_ui->ListBox1->addItem(FromCp1251(std::string_view(buffers[i].data(), n)));
  }
  m_ui->Label1->setText(Utf8(kTextCablesFound[listed - 1]));
  // A cable without a known serial cannot be listed or opened; the user needs to know why.
  const core::SerialGaps gaps = core::D2xxSerialGaps();
  if (gaps.unreadable > 0)
    m_boxes.AppMessageBox(Utf8(core::kTextCableUnreadable), windowTitle(), BoxButtons::kOk,
                          BoxIcon::kInformation);
  if (gaps.absent > 0)
    m_boxes.AppMessageBox(Utf8(core::kTextCableNoSerial), windowTitle(), BoxButtons::kOk,
                          BoxIcon::kInformation);
}

// With nothing selected the earlier choice stays as it was.
void TFTDIForm::BitBtnOkClick() {
  const QList<QListWidgetItem*> selected = m_ui->ListBox1->selectedItems();
  if (!selected.isEmpty()) {
    const QString serial = selected.constFirst()->text();
    // The limit is compared with the number of encoded bytes, not with the length of the QString.
    // A serial that is too long is named in a message and the earlier cable stays chosen.
    if (ToCp1251(serial).size() > core::kMaxCableSerial)
      m_boxes.AppMessageBox(Utf8(core::kTextCableSerialTooLong).arg(serial),
                            Utf8(core::kCaptionProgrammingRefused), BoxButtons::kOk,
                            BoxIcon::kInformation);
    else
      m_choice.SetChosenCable(serial);
  }
  accept();
}

}  // namespace q7::app
