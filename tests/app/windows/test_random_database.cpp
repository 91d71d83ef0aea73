// A database file of random bytes starts, says once that it holds records no save would have
// written, and shows every record without reading outside any field (this test is meant for the
// AddressSanitizer build as well).
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <random>

#include "models/record_grid_model.h"
#include "support/main_window_fixture.h"

using namespace q7;
using namespace q7::core;
using namespace q7::app;
using namespace q7::test;

TEST_F(MainWindowFixture, RandomBytesStartAndShowEveryRecord) {
  std::mt19937 random(20240307);
  std::string image(core::kImageSize, '\0');
  for (char& c : image) c = static_cast<char>(random() & 0xFF);
  {
    QFile f(Path("InfoProgram.Rxd"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(image.data(), static_cast<qint64>(image.size())),
              static_cast<qint64>(image.size()));
  }
  Start();
  // Random bytes hold codes no save would have written: one box names them, and every record is
  // shown as it is all the same.
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, QStringLiteral("Внимание"));
  EXPECT_TRUE(boxes.Last().text.startsWith(QStringLiteral("В файле базы утилиты")));
  ASSERT_EQ(form->Editor().Grid().rowCount(), 9000);
  for (int r = 1; r <= 9000; ++r) {
    form->SelectRow(r);
    ASSERT_EQ(form->Editor().CurrentRecord(), r);
    EXPECT_LE(form->findChild<QLineEdit*>("NumSim1")->text().size(), 20);
    EXPECT_LE(form->findChild<QLineEdit*>("CRCSum")->text().size(), 4);
  }
  // Grid cells never reach past their areas.
  for (int r = 1; r <= 8999; ++r) {
    EXPECT_LE(form->Editor().Grid().Cell(r, 2).size(), 81);
    EXPECT_LE(form->Editor().Grid().Cell(r, 4).size(), 20);
  }
  EXPECT_EQ(FileBytes(), QByteArray::fromStdString(image));
}
