// A started main window over a database in a fresh temporary folder, with every message box
// recorded and answered by ScriptedBoxes, the virtual clock and a scripted file dialog. A test
// may change `services` (another store, the simulated cable) before it starts the window.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>
#include <string>

#include "records/record_layout.h"
#include "support/scripted_boxes.h"
#include "support/virtual_clock.h"
#include "windows/mainform.h"

namespace q7::test {

class MainWindowFixture : public ::testing::Test {
 protected:
  // Writes a database file of `records` (slot index -> 545 bytes) before the window starts.
  // (Not named "slots": Qt defines that word as a macro.)
  void WriteDatabase(
      const std::vector<std::pair<int, std::array<std::uint8_t, core::kSlotSize>>>& records) {
    std::string image(core::kImageSize, '\0');
    for (const auto& [index, bytes] : records)
      std::copy(bytes.begin(), bytes.end(), image.begin() + index * core::kSlotSize);
    QFile f(Path("InfoProgram.Rxd"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(image.data(), static_cast<qint64>(image.size())),
              static_cast<qint64>(image.size()));
  }

  // Constructs the main window (its start-up runs in the constructor) and the dialogs.
  void Start() {
    form = std::make_unique<app::TMainForm>(services, dir.path());
    form->CreateDialogs();
  }

  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

  QByteArray FileBytes() const {
    QFile f(Path("InfoProgram.Rxd"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
  }

  template <class T>
  T* W(const char* name) const {
    T* w = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  QTemporaryDir dir;
  ScriptedBoxes boxes;
  VirtualClock clock;
  ScriptedFileDialog files;
  app::Services services{&q7::core::PlatformStoreIo(), &boxes, &clock, &files, nullptr};
  std::unique_ptr<app::TMainForm> form;
};

}  // namespace q7::test
