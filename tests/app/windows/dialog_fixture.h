// A started main window plus the helpers the option-dialog tests share: records built in code,
// editing switched on through the window's own button, and controls found by object name.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <cstdint>

#include "records/record_layout.h"
#include "support/main_window_fixture.h"
#include "support/slot_builder.h"

namespace q7::test {

using Slot = std::array<std::uint8_t, core::kSlotSize>;

// A filled record (Used = 1) with the given duplication values and device code.
inline Slot FilledDupSlot(std::array<std::uint8_t, 4> ip3, std::uint16_t port3,
                          std::array<std::uint8_t, 4> ip4, std::uint16_t port4, std::uint8_t mask,
                          std::int32_t code = 100) {
  return SlotBuilder()
      .Used()
      .Code(code)
      .Octets(core::IPServ3, ip3)
      .U16(core::PortServ3, port3)
      .Octets(core::IPServ4, ip4)
      .U16(core::PortServ4, port4)
      .U8(core::DupAlarmMask, mask)
      .bytes;
}

// A record with the given delay values; `used` chooses filled or empty, `delayOn` sets both
// ModeBits bit 7 and DelayOn.
inline Slot DelaySlot(bool used, std::uint8_t delay, std::uint8_t passMask, bool delayOn) {
  SlotBuilder s;
  s.Used(used ? 1 : 0).U8(core::DelaySec, delay).U8(core::PassMask, passMask);
  if (delayOn) s.U8(core::ModeBits, core::kModeDelay).U8(core::DelayOn, 1);
  return s.bytes;
}

class DialogFixture : public MainWindowFixture {
 protected:
  // Switches editing on for the selected record with the window's edit button.
  void EditOn() {
    W<QPushButton>("EditBtn")->click();
    ASSERT_TRUE(form->Editor().EditMode());
    ASSERT_FALSE(form->Editor().FieldsReadOnly());
  }

  // Types a complete valid device entry into the main window, so that save accepts it.
  void TypeValidRecord() {
    const std::pair<const char*, const char*> texts[] = {
        {"CodeUO", "12"},         {"CardPCN", "4455"},     {"PinSim1", "1234"},
        {"AccessGPRS1", "inet"},  {"LoginGPRS1", "user"},  {"PassGPRS1", "pw"},
        {"IPdns1", "srv1.ru"},    {"PortServ1", "7100"},   {"PinSim2", "4321"},
        {"AccessGPRS2", "inet2"}, {"LoginGPRS2", "user2"}, {"PassGPRS2", "pw2"},
        {"IPdns2", "srv2.ru"},    {"PortServ2", "7200"},   {"NumSim1", "8970101"},
        {"ObjectName", "obj"},
    };
    for (const auto& [name, text] : texts) W<QLineEdit>(name)->setText(QString::fromUtf8(text));
  }

  // Record `n` as the editor holds it: the one being edited, with what the dialogs stored into
  // it, or the database's.
  const std::uint8_t* Record(int n) const {
    const app::RecordEditor& editor = form->Editor();
    return editor.EditMode() && editor.CurrentRecord() == n ? editor.ShownRecord()
                                                            : editor.Database().Record(n);
  }
  const std::uint8_t* Defaults() const { return form->Editor().ShownDefaults(); }
  Slot Copy(const std::uint8_t* slot) const {
    Slot s{};
    std::copy(slot, slot + core::kSlotSize, s.begin());
    return s;
  }

  template <class T>
  static T* In(QWidget* parent, const char* name) {
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  static void PressKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  }

  std::array<QString, core::kLoopCount> LoopCaptions() const {
    std::array<QString, core::kLoopCount> c;
    for (int i = 0; i < core::kLoopCount; ++i)
      c[i] = W<QGroupBox>(QStringLiteral("CordRadio%1").arg(i + 1).toLatin1().constData())->title();
    return c;
  }
};

}  // namespace q7::test
