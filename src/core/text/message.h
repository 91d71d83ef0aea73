// The kinds of the application's message box: button sets, icons and results. They keep the
// values the system's boxes have always had (Yes = 6). The core names the icon of every refusal
// it decides on; the windows show the box.
#pragma once

namespace q7::core {

enum class BoxButtons : int { kOk = 0, kYesNo = 4 };
enum class BoxIcon : int { kNone = 0, kQuestion = 0x20, kWarning = 0x30, kInformation = 0x40 };
enum class BoxResult : int { kOk = 1, kCancel = 2, kYes = 6, kNo = 7 };

}  // namespace q7::core
