#include "editor/text_export.h"

#include <cstdio>
#include <string_view>

#include "records/record_layout.h"
#include "text/cp1251.h"
#include "text/record_texts.h"

namespace q7::core {

namespace {

// A label in Windows-1251, converted once.
struct Label {
  explicit Label(std::string_view utf8) : bytes(Utf8ToCp1251(utf8)) {}
  std::string bytes;
};

struct Labels {
  Label code{kExportCode};
  Label card{kExportCard};
  Label pin1{kExportPin1};
  Label puk1{kExportPuk1};
  Label phone1{kExportPhone1};
  Label serial1{kExportSerial1};
  Label apn1{kExportApn1};
  Label login1{kExportLogin1};
  Label pass1{kExportPass1};
  Label pin2{kExportPin2};
  Label puk2{kExportPuk2};
  Label phone2{kExportPhone2};
  Label serial2{kExportSerial2};
  Label apn2{kExportApn2};
  Label login2{kExportLogin2};
  Label pass2{kExportPass2};
  Label loopPanic{kExportLoopPanic};
  Label loopGuard{kExportLoopGuard};
  Label loopFire{kExportLoopFire};
  Label blinkOn{kExportBlinkOn};
  Label blinkOff{kExportBlinkOff};
  Label batteryOn{kExportBatteryOn};
  Label batteryOff{kExportBatteryOff};
  Label editDate{kExportEditDate};
  Label progDate{kExportProgDate};
  Label progId{kExportProgId};
  Label objectName{kExportObjectName};
  Label note{kExportNote};
};

const Labels& TheLabels() {
  static const Labels labels;
  return labels;
}

constexpr std::string_view kCrLf = "\r\n";
constexpr std::uint8_t kBlinkOffBit = 0x20;    // CheckMode5
constexpr std::uint8_t kBatteryOffBit = 0x08;  // CheckMode3

void Line(std::string& out, const Label& label, std::string_view value) {
  out += label.bytes;
  out += value;
  out += kCrLf;
}

// The code, the card, and each SIM card's numbers and GPRS access.
void AppendCards(std::string& out, const std::uint8_t* slot, const Labels& L) {
  char number[16];
  std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(GetI32(slot, CodeUO)));
  Line(out, L.code, number);
  Line(out, L.card, ReadText(slot, CardPCN));
  Line(out, L.pin1, ReadText(slot, PinSim1));
  Line(out, L.puk1, ReadText(slot, PukSim1));
  Line(out, L.phone1, ReadText(slot, PhoneSim1));
  Line(out, L.serial1, ReadText(slot, NumSim1));
  Line(out, L.apn1, ReadText(slot, AccessGPRS1));
  Line(out, L.login1, ReadText(slot, LoginGPRS1));
  Line(out, L.pass1, ReadText(slot, PassGPRS1));
  Line(out, L.pin2, ReadText(slot, PinSim2));
  Line(out, L.puk2, ReadText(slot, PukSim2));
  Line(out, L.phone2, ReadText(slot, PhoneSim2));
  Line(out, L.serial2, ReadText(slot, NumSim2));
  Line(out, L.apn2, ReadText(slot, AccessGPRS2));
  Line(out, L.login2, ReadText(slot, LoginGPRS2));
  Line(out, L.pass2, ReadText(slot, PassGPRS2));
}

// One line per loop that is on: its number and its type.
void AppendLoops(std::string& out, const std::uint8_t* slot, const Labels& L) {
  const std::uint8_t maskA = GetU8(slot, CordMaskA);
  const std::uint8_t maskB = GetU8(slot, CordMaskB);
  for (int k = 0; k < kLoopCount; ++k) {
    const Label* text = nullptr;
    switch (LoopTypeOf(maskA, maskB, k)) {
      case kLoopPanic:
        text = &L.loopPanic;
        break;
      case kLoopGuard:
        text = &L.loopGuard;
        break;
      case kLoopFire:
        text = &L.loopFire;
        break;
      case kLoopOff:
        break;
    }
    if (text == nullptr) continue;
    out += static_cast<char>('1' + k);
    out += text->bytes;
    out += kCrLf;
  }
}

}  // namespace

std::string ExportText(const std::uint8_t* slot) {
  std::string out;
  if (slot == nullptr || !IsUsed(slot)) {
    out.push_back('\0');
    return out;
  }
  const Labels& L = TheLabels();
  out.reserve(1500);
  AppendCards(out, slot, L);
  AppendLoops(out, slot, L);

  // The two mode lines end in a line feed alone, as the file has always had them.
  const std::uint8_t modes = GetU8(slot, ModeBits);
  out += (modes & kBlinkOffBit) ? L.blinkOff.bytes : L.blinkOn.bytes;
  out += '\n';
  out += (modes & kBatteryOffBit) ? L.batteryOff.bytes : L.batteryOn.bytes;
  out += '\n';

  Line(out, L.editDate, ReadText(slot, EditDate));
  Line(out, L.progDate, ReadText(slot, ProgDate));
  char number[16];
  std::snprintf(number, sizeof number, "0x%04X", static_cast<unsigned>(GetU16(slot, ProgId)));
  Line(out, L.progId, number);
  Line(out, L.objectName, ReadText(slot, ObjectName));
  Line(out, L.note, ReadText(slot, Note));
  out.push_back('\0');
  return out;
}

ExportWrite WriteExportFile(IStoreIo& io, const std::string& path, const std::string& bytes,
                            const OwnFiles& own, std::string* ownFile) {
  // Looked at before the file is opened: opening it makes it owner-only and empties it.
  if (std::optional<std::string> taken = OwnFileAt(io, path, own)) {
    *ownFile = std::move(*taken);
    return ExportWrite::kOwnFile;
  }
  OpenError error = OpenError::kNone;
  const int file = io.OpenPrivate(path, &error);
  if (file < 0) return ExportWrite::kOpenFailed;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long long n = io.WriteAt(file, bytes.data() + done, bytes.size() - done, done);
    if (n <= 0 || static_cast<unsigned long long>(n) > bytes.size() - done) break;
    done += static_cast<std::size_t>(n);
  }
  const bool written = done == bytes.size() && io.Sync(file);
  io.Close(file);
  return written ? ExportWrite::kWritten : ExportWrite::kWriteFailed;
}

}  // namespace q7::core
