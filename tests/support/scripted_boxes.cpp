#include "support/scripted_boxes.h"

namespace q7::test {

using app::BoxButtons;
using app::BoxResult;

BoxResult ScriptedBoxes::Show(const app::BoxCall& call) {
  m_calls.push_back(call);
  if (call.buttons != BoxButtons::kYesNo) return BoxResult::kOk;
  if (m_answers.empty()) return BoxResult::kYes;
  const BoxResult r = m_answers.front();
  m_answers.pop_front();
  return r;
}

}  // namespace q7::test
