// Scripted answers for the message-box seam: every box is recorded (caption, text, buttons,
// icon) and answered from a queue of replies (OK or Yes by default).
#pragma once

#include <QString>
#include <deque>
#include <vector>

#include "services/message_box.h"

namespace q7::test {

class ScriptedBoxes {
 public:
  ScriptedBoxes();   // installs itself as the responder
  ~ScriptedBoxes();  // restores the real boxes

  // Queues the answer for the next Yes/No box (BoxResult::kYes or BoxResult::kNo).
  void Answer(app::BoxResult result) { m_answers.push_back(result); }

  const std::vector<app::BoxCall>& Calls() const { return m_calls; }
  int Count() const { return static_cast<int>(m_calls.size()); }
  const app::BoxCall& Last() const { return m_calls.back(); }
  void Clear() { m_calls.clear(); }

 private:
  std::vector<app::BoxCall> m_calls;
  std::deque<app::BoxResult> m_answers;
};

}  // namespace q7::test
