/*
 * Lets the user save, delete and apply named settings templates through the record editor the
 * dialog is given. m_list holds the templates as last read, and m_view shows one row for each in
 * the same order, so a row number is also an index into m_list. Saving and deleting go to the
 * editor, after which Done() reads the list again whether or not the change was taken. Applying
 * hands the chosen settings to a callback and closes the dialog when that succeeds.
 */
#include "windows/templates_form.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "controllers/record_editor.h"
#include "services/cp1251_qt.h"
#include "text/bulk_texts.h"
#include "texts/app_texts.h"

namespace q7::app {

TemplatesForm::TemplatesForm(RecordEditor& editor,
                             std::function<bool(const core::SlotBytes&)> apply, QWidget* parent)
    : QDialog(parent), m_editor(editor), m_boxes(editor.Boxes()), m_apply(std::move(apply)) {
  setObjectName(QStringLiteral("TemplatesForm"));
  setWindowTitle(Utf8(kCaptionTemplates));
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  auto* about = new QLabel(Utf8(kTextTemplatesAbout), this);
  about->setWordWrap(true);
  layout->addWidget(about);
  m_view = new QListWidget(this);
  m_view->setObjectName(QStringLiteral("TemplatesList"));
  m_view->setAccessibleName(Utf8(kCaptionTemplates));
  layout->addWidget(m_view, 1);
  auto* nameLine = new QHBoxLayout;
  auto* nameLabel = new QLabel(Utf8(kTemplatesName), this);
  m_name = new QLineEdit(this);
  m_name->setObjectName(QStringLiteral("TemplateNameEdit"));
  m_name->setAccessibleName(Utf8(kTemplatesName).remove(QLatin1Char('&')).remove(u':'));
  // The limit counts characters, which equals bytes once the name is in Windows-1251.
  m_name->setMaxLength(static_cast<int>(core::kTemplateNameMax));
  m_name->setValidator(new Cp1251Validator(m_name));
  nameLabel->setBuddy(m_name);
  nameLine->addWidget(nameLabel);
  nameLine->addWidget(m_name, 1);
  layout->addLayout(nameLine);

  auto* buttons = new QDialogButtonBox(this);
  m_save = buttons->addButton(Utf8(kButtonTemplateSave).arg(m_editor.CurrentRecord()),
                              QDialogButtonBox::ActionRole);
  m_save->setObjectName(QStringLiteral("TemplateSaveButton"));
  QPushButton* applyButton =
      buttons->addButton(Utf8(kButtonTemplateApply), QDialogButtonBox::ActionRole);
  applyButton->setObjectName(QStringLiteral("TemplateApplyButton"));
  QPushButton* remove =
      buttons->addButton(Utf8(kButtonTemplateDelete), QDialogButtonBox::ActionRole);
  remove->setObjectName(QStringLiteral("TemplateDeleteButton"));
  QPushButton* close = buttons->addButton(Utf8(kButtonClose), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("TemplatesCloseButton"));
  // With auto-default off and no default button set, Enter in the name field presses none of
  // these.
  for (QPushButton* b : {m_save, applyButton, remove, close}) b->setAutoDefault(false);
  layout->addWidget(buttons);

  // Action-role buttons make the box emit neither accepted nor rejected, so these three need
  // connections of their own; Close arrives through rejected.
  connect(m_save, &QPushButton::clicked, this, [this] { SaveCurrent(); });
  connect(applyButton, &QPushButton::clicked, this, [this] { ApplyChosen(); });
  connect(remove, &QPushButton::clicked, this, [this] { DeleteChosen(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Choosing a row copies its name into the field, ready for saving over that template. Row -1
  // means no current row and leaves the field as it is.
  connect(m_view, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0 && row < static_cast<int>(m_list.size()))
      m_name->setText(FromCp1251(m_list[static_cast<std::size_t>(row)].name));
  });
  connect(m_view, &QListWidget::itemDoubleClicked, this, [this] { ApplyChosen(); });
  // Needs m_view, and may show a refusal box, which then comes before the dialog itself is on
  // screen.
  Reload();
  resize(560, 420);
}

// A refused read empties m_list as well, so no template from an earlier read can still be chosen.
void TemplatesForm::Reload() {
  const core::Outcome<std::vector<core::RecordTemplate>> read = m_editor.ReadTemplates();
  if (!read) {
    m_boxes.Refuse(read.Why());
    m_list.clear();
  } else {
    m_list = read.Value();
  }
  ShowList();
}

// Rebuilds the rows from m_list without reading the store. With `select` empty no row is made
// current; with three templates and a match at i = 1, row 1 becomes current and its name goes into
// the name field through currentRowChanged.
void TemplatesForm::ShowList(const QString& select) {
  m_view->clear();
  int current = -1;
  for (std::size_t i = 0; i < m_list.size(); ++i) {
    const core::RecordTemplate& t = m_list[i];
    const QString name = FromCp1251(t.name);
    // The three values go into one arg() call, so a "%2" inside a template's name is not taken for
    // a place marker.
    m_view->addItem(
        t.by.empty() ? name
                     : Utf8(kTemplateSavedBy)
                           .arg(name, QString::fromStdString(t.by), QString::fromStdString(t.at)));
    if (!select.isEmpty() && core::SameTemplateName(t.name, ToCp1251(select)))
      current = static_cast<int>(i);
  }
  if (current >= 0) m_view->setCurrentRow(current);
}

// Tells the user to choose a template when no row is current, so callers just stop on -1.
int TemplatesForm::Chosen() const {
  const int row = m_view->currentRow();
  if (row < 0 || row >= static_cast<int>(m_list.size())) {
    m_boxes.AppMessageBox(Utf8(kTextTemplateChoose), Utf8(kCaptionTemplates), BoxButtons::kOk,
                          BoxIcon::kInformation);
    return -1;
  }
  return row;
}

// The result speaks of the change alone: a reload that fails afterwards shows its own refusal and
// does not turn true into false.
bool TemplatesForm::Done(const std::optional<core::Refusal>& refused) {
  if (refused) m_boxes.Refuse(*refused);
  Reload();
  return !refused;
}

bool TemplatesForm::SaveCurrent() {
  // Converted and trimmed before the check, so the bytes checked are the ones stored and compared.
  const std::string name = core::TrimmedName(ToCp1251(m_name->text()));
  if (const std::optional<core::Refusal> problem = core::TemplateNameProblem(name)) {
    m_boxes.Refuse(*problem);
    return false;
  }
  const int record = m_editor.CurrentRecord();
  const std::uint8_t* slot = m_editor.Database().Record(record);
  if (!slot || !core::IsUsed(slot)) {
    m_boxes.AppMessageBox(Utf8(core::kTextTemplateEmptyRecord), Utf8(kCaptionTemplates),
                          BoxButtons::kOk, BoxIcon::kInformation);
    return false;
  }
  // The settings are taken from the slot before any question is asked.
  core::RecordTemplate added;
  added.name = name;
  added.settings = core::SettingsOf(slot);
  for (const core::RecordTemplate& t : m_list) {
    if (!core::SameTemplateName(t.name, name)) continue;
    // Replaced under the name it has.
    added.name = t.name;
    const BoxResult answer =
        m_boxes.AppMessageBox(Utf8(kTextTemplateReplace).arg(FromCp1251(t.name)).arg(record),
                              Utf8(kCaptionTemplates), BoxButtons::kYesNo, BoxIcon::kQuestion);
    if (answer != BoxResult::kYes) return false;
  }
  if (!Done(m_editor.SaveTemplate(added))) return false;
  // Done() has already rebuilt the rows with none selected; this second pass selects the saved
  // template.
  ShowList(FromCp1251(added.name));
  return true;
}

bool TemplatesForm::DeleteChosen() {
  const int row = Chosen();
  if (row < 0) return false;
  // The editor finds the template by name, not by row.
  const std::string name = m_list[static_cast<std::size_t>(row)].name;
  const BoxResult answer =
      m_boxes.AppMessageBox(Utf8(kTextTemplateDelete).arg(FromCp1251(name)),
                            Utf8(kCaptionTemplates), BoxButtons::kYesNo, BoxIcon::kQuestion);
  if (answer != BoxResult::kYes) return false;
  if (!Done(m_editor.DeleteTemplate(name))) return false;
  // The field may still hold the deleted template's name from when its row was chosen.
  m_name->clear();
  return true;
}

bool TemplatesForm::ApplyChosen() {
  const int row = Chosen();
  if (row < 0) return false;
  // An empty callback counts as a failure, and on failure the dialog stays open for another
  // choice.
  if (!m_apply || !m_apply(m_list[static_cast<std::size_t>(row)].settings)) return false;
  accept();
  return true;
}

}  // namespace q7::app
