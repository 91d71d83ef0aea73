// "Карточка УОО в PDF..." in the grid's menu: the question about the secrets, the file dialog in
// the user's documents, the PDF of the selected record, and what it refuses (editing on, an empty
// record, the program's own files); the same for a list of records, as a list window asks.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <set>

#include "editor/record_card.h"
#include "support/main_window_fixture.h"
#include "support/pdf_text.h"
#include "support/slot_builder.h"

using namespace q7;
using namespace q7::app;
using namespace q7::test;

namespace {

class CardWindow : public MainWindowFixture {
 protected:
  void SetUp() override {
    WriteDatabase({{2, FilledRecord(303)}, {4, FilledRecord(505)}});
    clock.now = QDateTime(QDate(2027, 1, 5), QTime(14, 22, 10));
    Start();
  }

  QAction* CardsAction() {
    auto* action = form->findChild<QAction*>(QStringLiteral("CardsAction"));
    EXPECT_NE(action, nullptr);
    return action;
  }

  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  static QString Documents() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
  }
};

}  // namespace

// Each answer to the question: Escape writes nothing and opens no dialog; the two choices write
// the selected record's card, without or with its secrets (FilledRecord's PINs are 1234, 4321).
TEST_F(CardWindow, TheQuestionDecidesTheSecretsAndTheDialogTheFile) {
  const struct {
    int answer;  // -1: Escape
    bool written;
    bool secrets;
  } cases[] = {{-1, false, false}, {0, true, false}, {1, true, true}};
  for (const auto& c : cases) {
    form->SelectRow(3);
    const QString target = Path("card") + QString::number(c.answer);
    SaveDialogCall seen;
    bool asked = false;
    bool gridEnabledDuringDialog = true;
    files.choose = [&](const SaveDialogCall& call) {
      asked = true;
      seen = call;
      gridEnabledDuringDialog = W<QTableView>("InfoGrid")->isEnabled();
      return target;
    };
    if (c.answer >= 0) boxes.AnswerChoice(c.answer);
    const std::size_t questions = boxes.Choices().size();
    boxes.Clear();
    CardsAction()->trigger();
    files.choose = nullptr;

    ASSERT_EQ(boxes.Choices().size(), questions + 1) << c.answer;
    const ChoiceCall& question = boxes.Choices().back();
    EXPECT_EQ(question.caption, "Карточка УОО в PDF");
    EXPECT_TRUE(question.text.contains("секретные данные")) << question.text.toStdString();
    EXPECT_EQ(question.icon, BoxIcon::kWarning);
    EXPECT_EQ(question.choices, (QStringList{"Без PIN, PUK и паролей", "С PIN, PUK и паролями"}));
    EXPECT_EQ(boxes.Count(), 1);  // the question alone
    EXPECT_EQ(asked, c.written) << c.answer;
    EXPECT_TRUE(W<QTableView>("InfoGrid")->isEnabled());
    EXPECT_EQ(QFileInfo::exists(target + ".pdf"), c.written) << c.answer;
    if (!c.written) continue;
    EXPECT_EQ(seen.title, "Сохранение карточки УОО в PDF");
    EXPECT_EQ(seen.defaultSuffix, "pdf");
    EXPECT_EQ(seen.folder, Documents());
    EXPECT_FALSE(gridEnabledDuringDialog);
    const QByteArray pdf = Read(target + ".pdf");
    EXPECT_EQ(PdfPageCount(pdf), 1);
    if (const std::optional<QString> text = PdfText(pdf)) {
      EXPECT_TRUE(text->startsWith("Карточка УОО Q7: запись № 3, код УО 303"))
          << text->toStdString();
      EXPECT_EQ(text->contains("PIN код SIM1 1234"), c.secrets);
      EXPECT_EQ(text->contains("PIN код SIM2 4321"), c.secrets);
    }
  }
  EXPECT_EQ(form->Editor().CurrentRecord(), 3);
}

// While editing the record shown differs from the one saved: the card waits, as the text export
// does. An empty record has nothing for a card.
TEST_F(CardWindow, RefusedWhileEditingAndForAnEmptyRecord) {
  bool asked = false;
  files.choose = [&](const SaveDialogCall&) {
    asked = true;
    return Path("never");
  };
  form->SelectRow(3);
  form->EditBtnClick();
  ASSERT_TRUE(form->EditMode());
  CardsAction()->trigger();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, "Отказ от сохранения информации в файл");
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kInformation);
  boxes.Answer(BoxResult::kYes);
  form->EditBtnClick();  // the rollback, answered Yes
  ASSERT_FALSE(form->EditMode());

  boxes.Clear();
  form->SelectRow(4);
  CardsAction()->trigger();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, "Карточка УОО в PDF");
  EXPECT_EQ(boxes.Last().text, "Запись № 4 не заполнена: в карточку нечего записать.");
  EXPECT_TRUE(boxes.Choices().empty());
  EXPECT_FALSE(asked);
  EXPECT_FALSE(QFileInfo::exists(Path("never.pdf")));
}

// The database, its journal and its copies are never written over, whatever name leads to them.
TEST_F(CardWindow, NeverWritesOverTheProgramsOwnFiles) {
  form->SelectRow(3);
  const QByteArray database = FileBytes();
  for (const QString& target : {Path("InfoProgram.Rxd"), dir.path() + "/./InfoProgram.Rxd",
                                Path("InfoProgram.Rxd-journal")}) {
    boxes.Clear();
    boxes.AnswerChoice(1);
    files.choose = [&](const SaveDialogCall&) { return target; };
    CardsAction()->trigger();
    ASSERT_EQ(boxes.Count(), 2) << target.toStdString();  // the question, then the refusal
    EXPECT_EQ(boxes.Last().caption, "Отказ от сохранения информации в файл");
    EXPECT_EQ(boxes.Last().icon, BoxIcon::kWarning);
    EXPECT_TRUE(boxes.Last().text.contains("карточка записи заменила бы его"))
        << boxes.Last().text.toStdString();
    EXPECT_TRUE(
        boxes.Last().text.contains(QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath())))
        << boxes.Last().text.toStdString();
    EXPECT_EQ(FileBytes(), database);
    EXPECT_FALSE(QFileInfo::exists(Path("InfoProgram.Rxd-journal")));
  }
}

// What a list window calls for the rows it shows: one PDF, a page per filled record in the rows'
// order, the empty ones left out.
TEST_F(CardWindow, TheRowsOfAListInOneFile) {
  boxes.AnswerChoice(0);
  files.choose = [&](const SaveDialogCall&) { return Path("list.pdf"); };
  form->Editor().ExportCards({5, 1, 3, 9000}, form.get());
  EXPECT_EQ(boxes.Count(), 1);  // the question alone
  const QByteArray pdf = Read(Path("list.pdf"));
  EXPECT_EQ(PdfPageCount(pdf), 2);
  const std::optional<QStringList> pages = PdfPages(pdf);
  if (!pages) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  ASSERT_EQ(pages->size(), 2);
  EXPECT_TRUE(pages->at(0).startsWith("Карточка УОО Q7: запись № 5, код УО 505"));
  EXPECT_TRUE(pages->at(1).startsWith("Карточка УОО Q7: запись № 3, код УО 303"));
  EXPECT_TRUE(pages->at(1).contains("Стр. 2 из 2"));
  EXPECT_TRUE(pages->at(1).contains("Карточка составлена"));
}

// The card names each field as the window's label does, and its groups as the window's boxes
// and buttons are named.
TEST_F(CardWindow, TheCardNamesTheFieldsAndGroupsAsTheWindowDoes) {
  const core::RecordCard card = core::DescribeCard(3, form->Editor().Database().Record(3), false);
  std::set<QString> names;
  std::set<QString> titles;
  for (const core::CardGroup& group : card.groups) {
    titles.insert(
        QString::fromUtf8(group.title.data(), static_cast<qsizetype>(group.title.size())));
    for (const core::CardLine& line : group.lines)
      names.insert(QString::fromUtf8(line.name.data(), static_cast<qsizetype>(line.name.size())));
  }
  for (const char* label :
       {"CodeUOLabel",      "CardPCNLabel",    "IPdns1Label",      "PortServ1Label",
        "AccessGPRS1Label", "LoginGPRS1Label", "PassGPRS1Label",   "PinSim1Label",
        "IPdns2Label",      "PortServ2Label",  "AccessGPRS2Label", "LoginGPRS2Label",
        "PassGPRS2Label",   "PinSim2Label",    "PhoneSim1Label",   "PukSim1Label",
        "NumSim1Label",     "PhoneSim2Label",  "PukSim2Label",     "NumSim2Label",
        "ObjectNameLabel",  "NoteEditLabel"}) {
    QString text = W<QLabel>(label)->text();
    if (text.endsWith(QLatin1Char(':'))) text.chop(1);
    EXPECT_TRUE(names.count(text)) << label << ": " << text.toStdString();
  }
  for (const char* box : {"CheckMode0", "CheckMode1", "CheckMode2", "CheckMode3", "CheckMode4",
                          "CheckMode5", "CheckMode6", "CheckMode7"})
    EXPECT_TRUE(names.count(W<QCheckBox>(box)->text())) << box;
  for (int loop = 1; loop <= 6; ++loop)
    EXPECT_TRUE(names.count(QStringLiteral("%1-й шлейф").arg(loop))) << loop;
  for (const char* box : {"CordBox", "ModeBox"})
    EXPECT_TRUE(titles.count(W<QGroupBox>(box)->title())) << box;
  for (const char* button : {"dParamButton", "wParamButton"})
    EXPECT_TRUE(titles.count(W<QPushButton>(button)->text())) << button;
}
