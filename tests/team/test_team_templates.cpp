// The team's templates of settings and its bulk changes in its windows, against a real
// PostgreSQL 15 server: one installer saves a record's settings under a name, a colleague makes
// a new record of them, a viewer reads them without the GPRS passwords and may not change them,
// and the server keeps who changed a template when; a bulk change made in a window arrives and
// the record's history names it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>

#include "editor/bulk_change.h"
#include "records/record_layout.h"
#include "support/team_windows.h"
#include "team_texts.h"
#include "texts/app_texts.h"
#include "windows/bulk_change_form.h"
#include "windows/templates_form.h"

using namespace q7;
using namespace q7::app;
using namespace q7::test;

namespace {

class TeamTemplates : public TeamWindowTest {
 protected:
  const char* DatabasePrefix() const override { return "t_"; }
};

}  // namespace

TEST_F(TeamTemplates, SavedByOneInstallerUsedByAnotherReadByAViewer) {
  auto alice = Open("alice");
  EditOn(*alice, 5);
  TypeRecord(*alice, "0777", "first");
  Save(*alice);
  ASSERT_EQ(alice->boxes.Count(), 0);
  alice->form->SelectRow(5);
  alice->form->templatesRunner = [](TemplatesForm& t) {
    t.NameEdit()->setText(QString::fromUtf8("Пульт Север"));
    EXPECT_TRUE(t.SaveCurrent());
    ASSERT_EQ(t.Templates().size(), 1u);
    EXPECT_EQ(t.Templates()[0].by, "alice");
  };
  alice->form->TemplatesAction();
  ASSERT_EQ(alice->boxes.Count(), 0) << alice->boxes.Last().text.toStdString();

  // Bob makes a new record of it.
  auto bob = Open("bob");
  bob->form->SelectRow(9);
  bob->form->templatesRunner = [](TemplatesForm& t) {
    ASSERT_EQ(t.Templates().size(), 1u);
    t.List()->setCurrentRow(0);
    EXPECT_TRUE(t.ApplyChosen());
  };
  bob->form->TemplatesAction();
  ASSERT_TRUE(bob->form->EditMode());
  EXPECT_EQ(bob->form->CurrentRecord(), 9);
  EXPECT_EQ(bob->E("IPdns1")->text(), "srv1.ru");
  EXPECT_EQ(bob->E("PassGPRS1")->text(), "pw");
  EXPECT_EQ(bob->E("NoteEdit")->text(), "");

  // Vera reads it without the passwords, and may not change it.
  auto vera = Open("vera");
  vera->form->SelectRow(5);
  vera->form->templatesRunner = [](TemplatesForm& t) {
    ASSERT_EQ(t.Templates().size(), 1u);
    EXPECT_EQ(core::ReadText(t.Templates()[0].settings.data(), core::PassGPRS1), "");
    EXPECT_EQ(core::ReadText(t.Templates()[0].settings.data(), core::IPdns1), "srv1.ru");
    t.NameEdit()->setText(QString::fromUtf8("Пульт Юг"));
    EXPECT_FALSE(t.SaveCurrent());
    ASSERT_EQ(t.Templates().size(), 1u);
  };
  vera->form->TemplatesAction();
  ASSERT_GE(vera->boxes.Count(), 1);
  EXPECT_EQ(vera->boxes.Last().text, Utf8(team::kTextTemplatesInstallersOnly));

  EXPECT_EQ(test::QueryNumber(server.Conninfo("q7admin", db),
                              "SELECT count(*) FROM q7.template_history WHERE changed_by = 'alice'"
                              " AND action = 'save'"),
            1);
}

// A bulk change from Alice's window arrives at the server, Bob's store has it, and the
// record's history names it a bulk change of hers.
TEST_F(TeamTemplates, ABulkChangeFromTheListArrivesAndItsHistorySaysSo) {
  auto alice = Open("alice", {}, dir.filePath("alice.q7copy").toStdString());
  for (const auto& [row, code] : {std::pair{3, "31"}, {4, "41"}, {5, "51"}}) {
    EditOn(*alice, row);
    TypeRecord(*alice, code, "note");
    Save(*alice);
  }
  ASSERT_EQ(alice->boxes.Count(), 0);
  auto bob = Open("bob");
  alice->form->bulkRunner = [](BulkChangeForm& bulk) {
    bulk.ChangeBox(core::BulkField::kServer2)->setChecked(true);
    bulk.ValueEdit(core::BulkField::kServer2)->setText("standby.example");
    ASSERT_TRUE(bulk.Preview());
    ASSERT_EQ(bulk.Plan().changes.size(), 3u);
    bulk.Write();
  };
  alice->form->BulkAction({3, 4, 5, 6});
  ASSERT_GE(alice->boxes.Count(), 1);
  EXPECT_TRUE(alice->boxes.Last().text.startsWith(Utf8(kTextBulkDone).arg(3).arg(0)))
      << alice->boxes.Last().text.toStdString();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return alice->store->Waiting().changes == 0; }, test::kPatienceMs));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return core::ReadText(bob->store->Record(5), core::IPdns2) == "standby.example"; },
      test::kPatienceMs));

  bob->form->SelectRow(4);
  bob->form->findChild<QAction*>(QStringLiteral("HistoryAction"))->trigger();
  QTableWidget* table = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        table = bob->form->findChild<QTableWidget*>(QStringLiteral("HistoryTable"));
        return table && table->rowCount() > 0;
      },
      test::kPatienceMs));
  EXPECT_EQ(table->item(0, 1)->text(), "alice");
  EXPECT_EQ(table->item(0, 2)->text(), Utf8(kHistoryBulk));
}
