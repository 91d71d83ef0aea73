#include "programming/config_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "database/record_layout.h"

namespace prg {
namespace {

using std::uint8_t;

constexpr int kAddrWidth = 16;
constexpr int kPortWidth = 6;
constexpr int kPinWidth = 5;
constexpr int kApnWidth = 40;
constexpr int kLoginWidth = 15;
constexpr int kPassWidth = 15;

// Copies a record text into an image field, leaving at least one NUL: a damaged slot's text may
// run to the end of its area without a terminator, or be wider than the image field.
void PutText(ConfigImage& image, int offset, int width, std::string_view text) {
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(width - 1));
  std::memcpy(image.bytes.data() + offset, text.data(), n);
}

void PutPort(ConfigImage& image, int offset, std::uint16_t port) {
  char text[kPortWidth + 2];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(port));
  PutText(image, offset, kPortWidth, text);
}

void PutAddress(ConfigImage& image, int offset, const uint8_t* slot, rec::Field ip) {
  const uint8_t* b = slot + ip.offset;
  char text[kAddrWidth + 4];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{b[0]}, unsigned{b[1]}, unsigned{b[2]},
                unsigned{b[3]});
  PutText(image, offset, kAddrWidth, text);
}

void PutSimBlock(ConfigImage& image, int shift, const uint8_t* slot, rec::Field server,
                 rec::Field port, rec::Field pin, rec::Field apn, rec::Field login,
                 rec::Field pass) {
  PutText(image, img::kServer1 + shift, kAddrWidth, rec::ReadText(slot, server));
  PutPort(image, img::kPort1 + shift, rec::GetU16(slot, port));
  PutText(image, img::kPin1 + shift, kPinWidth, rec::ReadText(slot, pin));
  PutText(image, img::kApn1 + shift, kApnWidth, rec::ReadText(slot, apn));
  PutText(image, img::kLogin1 + shift, kLoginWidth, rec::ReadText(slot, login));
  PutText(image, img::kPass1 + shift, kPassWidth, rec::ReadText(slot, pass));
}

std::string LoopText(int n) {
  // Loops 3..6 take the wording of loop 2 with every digit 2 replaced.
  std::string text =
      "Вы указали, что 2-й охранный шлейф является \"Проходным\", но тип 2-го шлейфа не является "
      "\"Охранным\"! Установите 2-й шлейф как \"Охранный\" или уберите отметку \"2-й шлейф "
      "является проходным\"!";
  std::replace(text.begin(), text.end(), '2', static_cast<char>('0' + n));
  return text;
}

}  // namespace

bool NeedsExtendedImage(const uint8_t* slot) {
  return (rec::GetU8(slot, rec::ModeBits) & rec::kModeDuplication) != 0 ||
         rec::GetU8(slot, rec::DelayOn) != 0;
}

std::optional<std::string> ProgrammingPreCheck(bool requiredFieldsEmpty, bool editMode,
                                               const uint8_t* slot) {
  if (requiredFieldsEmpty)
    return std::string(
        "Заполните все доступные для редактирования поля, отмеченные красным цветом, затем "
        "нажмите кнопку \"Сохранить\" и только после сохранения информации переходите к "
        "программированию устройства");
  if (editMode)
    return std::string(
        "Перед началом программирования закончите редактирование полей и сохраните информацию, "
        "используя кнопку \"Сохранить\".");
  if (slot == nullptr || rec::GetU8(slot, rec::DelayOn) == 0) return std::nullopt;

  const uint8_t a = rec::GetU8(slot, rec::CordMaskA);
  const uint8_t b = rec::GetU8(slot, rec::CordMaskB);
  if ((a & 1) == 0 && (b & 1) == 0)
    return std::string(
        "Вы указали задержку на вход/выход для 1-го охранного шлейфа, но тип 1-го шлейфа не "
        "является \"Охранным\"!! Установите правильно конфигурацию \"Охранных\" шлейфов или "
        "уберите отметку \"Вкл. задержку по 1-му шлейфу\"!");
  if ((b & 1) != 0)
    return std::string(
        "Вы указали задержку на вход/выход для 1-го охранного шлейфа, но тип 1-го шлейфа не "
        "является \"Охранным\"! Установите правильно конфигурацию 1-го шлейфа или уберите "
        "отметку \"Вкл. задержку по 1-му шлейфу\"!");
  const uint8_t pass = rec::GetU8(slot, rec::PassMask);
  if (pass == 0) return std::nullopt;
  for (int n = 2; n <= rec::kLoopCount; ++n) {
    const uint8_t bit = static_cast<uint8_t>(1u << (n - 1));
    const bool guard = (a & bit) != 0 && (b & bit) == 0;
    if ((pass & bit) != 0 && !guard) return LoopText(n);
  }
  return std::nullopt;
}

std::uint16_t RandomTag(std::uint32_t seedSeconds) {
  // minstd_rand gives 31-bit values. The number of draws itself depends on the seed, so tags of
  // neighbouring seconds are not neighbours.
  std::minstd_rand gen(seedSeconds);
  std::uint32_t value = 0;
  for (int i = 0; i < 11; ++i) value = gen();
  const std::uint32_t count = value % 50 + 5;
  for (std::uint32_t i = 0; i < count + 1; ++i) value = gen();
  return static_cast<std::uint16_t>(value % 65535);
}

ConfigImage BuildConfigImage(uint8_t* slot, std::uint16_t randomTag) {
  ConfigImage image;
  const bool extended = NeedsExtendedImage(slot);
  image.length = extended ? 250 : 203;

  rec::SetI32(image.bytes.data(), rec::Field{img::kCodeUO, 4}, rec::GetI32(slot, rec::CodeUO));
  PutSimBlock(image, 0, slot, rec::IPdns1, rec::PortServ1, rec::PinSim1, rec::AccessGPRS1,
              rec::LoginGPRS1, rec::PassGPRS1);
  image.bytes[img::kMaskA] = rec::GetU8(slot, rec::CordMaskA);
  image.bytes[img::kMaskB] = rec::GetU8(slot, rec::CordMaskB);

  uint8_t mode = rec::GetU8(slot, rec::ModeBits);
  const uint8_t delayOn = rec::GetU8(slot, rec::DelayOn);
  if (extended && (mode & rec::kModeDelay) != 0 && delayOn == 0) {
    mode = static_cast<uint8_t>(mode & ~rec::kModeDelay);
    rec::SetU8(slot, rec::ModeBits, mode);
  }
  image.bytes[img::kModeBits] = mode;
  image.bytes[img::kRandomTag] = static_cast<uint8_t>(randomTag & 0xFF);
  image.bytes[img::kRandomTag + 1] = static_cast<uint8_t>(randomTag >> 8);

  PutSimBlock(image, img::kSim2Shift, slot, rec::IPdns2, rec::PortServ2, rec::PinSim2,
              rec::AccessGPRS2, rec::LoginGPRS2, rec::PassGPRS2);
  if (!extended) return image;

  PutAddress(image, img::kDupAddr3, slot, rec::IPServ3);
  PutPort(image, img::kDupPort3, rec::GetU16(slot, rec::PortServ3));
  PutAddress(image, img::kDupAddr4, slot, rec::IPServ4);
  PutPort(image, img::kDupPort4, rec::GetU16(slot, rec::PortServ4));
  const uint8_t dupMask = rec::GetU8(slot, rec::DupAlarmMask);
  image.bytes[img::kDupMask] = dupMask == 0 ? 7 : dupMask;
  if ((mode & rec::kModeDelay) != 0 && delayOn == 1) {
    image.bytes[img::kDelaySec] = rec::GetU8(slot, rec::DelaySec);
    image.bytes[img::kPassMask] = rec::GetU8(slot, rec::PassMask);
  }
  return image;
}

}  // namespace prg
