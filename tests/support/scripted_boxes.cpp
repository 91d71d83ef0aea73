#include "support/scripted_boxes.h"

ScriptedBoxes::ScriptedBoxes() {
  mb::SetResponder([this](const mb::BoxCall& call) {
    m_calls.push_back(call);
    if (call.buttons == mb::kYesNo) {
      if (m_answers.empty()) return static_cast<int>(mb::kIdYes);
      const int r = m_answers.front();
      m_answers.pop_front();
      return r;
    }
    return static_cast<int>(mb::kIdOk);
  });
}

ScriptedBoxes::~ScriptedBoxes() { mb::SetResponder({}); }
