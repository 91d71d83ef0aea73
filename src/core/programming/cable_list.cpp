#include "programming/cable_list.h"

#include <algorithm>
#include <cstring>

#include "text/cp1251.h"
#include "text/texts.h"

namespace q7::core {

FT_STATUS ListCables(SerialBuffers& buffers, DWORD* count) {
  std::array<char*, kListedCables + 1> pointers{};
  for (int i = 0; i < kListedCables; ++i) {
    buffers[i].fill('\0');
    pointers[i] = buffers[i].data();
  }
  *count = 0;
  return FT_ListDevices(pointers.data(), count, FT_LIST_ALL);
}

CableDecision ChooseCable(bool cableKnown, std::string_view chosen, const SerialBuffers& buffers,
                          DWORD count, FT_STATUS status, const SerialGaps& gaps) {
  CableDecision d;
  if (status == FT_DRIVER_NOT_LOADED) {
    d.choice = CableChoice::kNoDriver;
    return d;
  }
  if (status != FT_OK || count == 0) return d;
  const int listed = static_cast<int>(std::min<DWORD>(count, kListedCables));
  auto serialAt = [&](int i) {
    return std::string_view(buffers[i].data(), strnlen(buffers[i].data(), buffers[i].size()));
  };
  if (cableKnown) {
    bool found = false;
    for (int i = 0; i < listed && !found; ++i)
      found = !serialAt(i).empty() && serialAt(i) == chosen;
    if (!found) {
      d.choice = CableChoice::kUnmatched;
      return d;
    }
    d.serial = std::string(chosen);
  } else {
    d.serial = std::string(serialAt(0));
    // Missing access is the likelier (and curable) reason when both kinds were listed.
    if (d.serial.empty() && gaps.unreadable > 0) {
      d.choice = CableChoice::kUnreadable;
      return d;
    }
    if (d.serial.empty() && gaps.absent > 0) {
      d.choice = CableChoice::kNoSerial;
      return d;
    }
  }
  d.choice = d.serial.size() > kMaxCableSerial ? CableChoice::kTooLong : CableChoice::kUse;
  return d;
}

std::optional<Refusal> RefusalOf(const CableDecision& decision) {
  const auto refuse = [](std::string_view text) {
    return Refusal{RefusalKind::kProgrammingRefused, text};
  };
  switch (decision.choice) {
    case CableChoice::kUse:
      return std::nullopt;
    case CableChoice::kNone:
      return refuse(kTextNoCable);
    case CableChoice::kNoDriver:
      return refuse(kTextCableDriverMissing);
    case CableChoice::kUnmatched:
      return refuse(kTextCableNotConnected);
    case CableChoice::kUnreadable:
      return refuse(kTextCableUnreadable);
    case CableChoice::kNoSerial:
      return refuse(kTextCableNoSerial);
    case CableChoice::kTooLong: {
      // The serial as the driver gave it, in the Windows-1251 the texts are kept in here.
      std::string text(kTextCableSerialTooLong);
      const std::size_t at = text.find("%1");
      if (at != std::string::npos) text.replace(at, 2, Cp1251ToUtf8(decision.serial));
      return refuse(text);
    }
  }
  return refuse(kTextNoCable);
}

}  // namespace q7::core
