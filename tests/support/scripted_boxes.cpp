#include "support/scripted_boxes.h"

namespace q7::test {

using app::BoxButtons;
using app::BoxCall;
using app::BoxResult;

ScriptedBoxes::ScriptedBoxes() {
  app::SetResponder([this](const BoxCall& call) {
    m_calls.push_back(call);
    if (call.buttons == BoxButtons::kYesNo) {
      if (m_answers.empty()) return BoxResult::kYes;
      const BoxResult r = m_answers.front();
      m_answers.pop_front();
      return r;
    }
    return BoxResult::kOk;
  });
}

ScriptedBoxes::~ScriptedBoxes() {
  app::SetResponder({});
}

}  // namespace q7::test
