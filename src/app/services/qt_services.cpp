// The production services over Qt: QMessageBox, the system clock, QFileDialog, a password dialog.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include "services/comparison_table.h"
#include "services/services.h"
#include "texts/app_texts.h"

namespace q7::app {

namespace {

QMessageBox::Icon QtIcon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kQuestion:
      return QMessageBox::Question;
    case BoxIcon::kWarning:
      return QMessageBox::Warning;
    case BoxIcon::kInformation:
      return QMessageBox::Information;
    case BoxIcon::kNone:
      break;
  }
  return QMessageBox::NoIcon;
}

class QtBoxes : public MessageBoxes {
 public:
  BoxResult Show(const BoxCall& call) override {
    QWidget* owner = call.ownerless ? nullptr : QApplication::activeWindow();
    QMessageBox box(QtIcon(call.icon), call.caption, call.text, QMessageBox::NoButton, owner);
    // The buttons' texts are set here rather than left to Qt's catalogue: the messages ask the
    // user to press "Да" or "Нет", whatever the system's language and installed packages.
    if (call.buttons == BoxButtons::kYesNo) {
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(call.noByDefault ? QMessageBox::No : QMessageBox::Yes);
      box.button(QMessageBox::Yes)->setText(Utf8(kButtonYes));
      box.button(QMessageBox::No)->setText(Utf8(kButtonNo));
    } else {
      box.setStandardButtons(QMessageBox::Ok);
      box.button(QMessageBox::Ok)->setText(Utf8(kButtonOk));
    }
    if (call.ownerless) box.setWindowModality(Qt::ApplicationModal);
    if (!call.details.isEmpty()) {
      box.setDetailedText(call.details);
      for (QAbstractButton* b : box.buttons()) {
        if (box.buttonRole(b) == QMessageBox::ActionRole) b->setText(Utf8(kButtonDetails));
      }
    }
    const int pressed = box.exec();
    if (pressed == QMessageBox::Yes) return BoxResult::kYes;
    if (pressed == QMessageBox::No) return BoxResult::kNo;
    if (pressed == QMessageBox::Ok) return BoxResult::kOk;
    return BoxResult::kCancel;
  }

  int Choose(const ChoiceCall& call) override {
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("ChoiceDialog"));
    dialog.setWindowTitle(call.caption);
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QLabel(call.text, &dialog);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);
    QTableWidget* table = call.rows.empty() ? nullptr : NewComparisonTable(call.rows, &dialog);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* compare = nullptr;
    if (table) {
      layout->addWidget(table);
      table->hide();
      compare = buttons->addButton(Utf8(kButtonCompare), QDialogButtonBox::ActionRole);
      compare->setCheckable(true);
      QObject::connect(compare, &QPushButton::toggled, &dialog, [table, &dialog](bool on) {
        table->setVisible(on);
        dialog.adjustSize();
      });
    }
    int chosen = -1;
    for (int i = 0; i < call.choices.size(); ++i) {
      QPushButton* b = buttons->addButton(call.choices[i], QDialogButtonBox::AcceptRole);
      b->setAutoDefault(false);
      QObject::connect(b, &QPushButton::clicked, &dialog, [&chosen, &dialog, i] {
        chosen = i;
        dialog.accept();
      });
    }
    QPushButton* cancel = buttons->addButton(Utf8(kButtonCancel), QDialogButtonBox::RejectRole);
    // Nothing is overwritten by a key pressed in haste: the focus starts on the comparison (or on
    // "Отмена"), never on a choice.
    cancel->setAutoDefault(false);
    (compare ? compare : cancel)->setFocus();
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(560, dialog.sizeHint().height());
    return dialog.exec() == QDialog::Accepted ? chosen : -1;
  }
};

// A masked field and two buttons; what is typed is handed back and kept nowhere.
class QtPasswords : public PasswordPrompts {
 public:
  std::optional<QString> AskPassword(const QString& where, bool again) override {
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("PasswordDialog"));
    dialog.setWindowTitle(Utf8(kCaptionPassword));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(
        Utf8(again ? kTextPasswordAgain : kTextPasswordFor) + QLatin1Char('\n') + where, &dialog);
    label->setWordWrap(true);
    auto* edit = new QLineEdit(&dialog);
    edit->setEchoMode(QLineEdit::Password);
    edit->setAccessibleName(Utf8(kCaptionPassword));
    label->setBuddy(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(Utf8(kButtonOk));
    buttons->button(QDialogButtonBox::Cancel)->setText(Utf8(kButtonCancel));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    dialog.resize(420, dialog.sizeHint().height());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return edit->text();
  }
};

class RealClock : public Clock {
 public:
  QDateTime Now() override { return QDateTime::currentDateTime(); }
  void Sleep(int ms) override { QThread::msleep(static_cast<unsigned long>(ms)); }
};

class QtFiles : public FileDialogs {
 public:
  QString SaveFileName(QWidget* parent, const SaveDialogCall& call) override {
    QFileDialog dialog(parent, call.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(call.defaultSuffix);
    // The system's export replaces an existing file without asking.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!call.folder.isEmpty() && QFileInfo(call.folder).isDir()) dialog.setDirectory(call.folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
  }
  QString OpenFileName(QWidget* parent, const SaveDialogCall& call) override {
    QFileDialog dialog(parent, call.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("*.") + call.defaultSuffix, QStringLiteral("*")});
    if (!call.folder.isEmpty() && QFileInfo(call.folder).isDir()) dialog.setDirectory(call.folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
  }
};

}  // namespace

PasswordPrompts& QtPasswordPrompts() {
  static QtPasswords passwords;
  return passwords;
}

MessageBoxes& QtMessageBoxes() {
  static QtBoxes boxes;
  return boxes;
}

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

FileDialogs& QtFileDialogs() {
  static QtFiles files;
  return files;
}

}  // namespace q7::app
