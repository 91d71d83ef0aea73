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

int ScriptedBoxes::Choose(const app::ChoiceCall& call) {
  m_calls.push_back({call.text, call.caption, BoxButtons::kOk, call.icon, false});
  m_choices.push_back(call);
  if (m_choiceAnswers.empty()) return -1;
  const int choice = m_choiceAnswers.front();
  m_choiceAnswers.pop_front();
  return choice;
}

}  // namespace q7::test
