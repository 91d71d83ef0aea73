// Scripted message boxes: every box is recorded (caption, text, buttons, icon) and answered from
// a queue of replies (OK, or Yes by default).
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "services/services.h"

namespace q7::test {

class ScriptedBoxes : public app::MessageBoxes {
 public:
  app::BoxResult Show(const app::BoxCall& call) override;
  // Recorded with the boxes (as a box of its caption and text) and answered from its own queue
  // (none: Escape).
  int Choose(const app::ChoiceCall& call) override;
  void AnswerChoice(int choice) { m_choiceAnswers.push_back(choice); }
  const std::vector<app::ChoiceCall>& Choices() const { return m_choices; }

  // Queues the answer for the next Yes/No box (BoxResult::kYes or BoxResult::kNo).
  void Answer(app::BoxResult result) { m_answers.push_back(result); }

  const std::vector<app::BoxCall>& Calls() const { return m_calls; }
  int Count() const { return static_cast<int>(m_calls.size()); }
  const app::BoxCall& Last() const { return m_calls.back(); }
  void Clear() { m_calls.clear(); }

 private:
  std::vector<app::BoxCall> m_calls;
  std::deque<app::BoxResult> m_answers;
  std::vector<app::ChoiceCall> m_choices;
  std::deque<int> m_choiceAnswers;
};

// The file-save dialog of tests: `choose` answers it (a cancel when empty).
class ScriptedFileDialog : public app::FileDialogs {
 public:
  QString SaveFileName(QWidget*, const app::SaveDialogCall& call) override {
    return choose ? choose(call) : QString();
  }
  QString OpenFileName(QWidget*, const app::SaveDialogCall& call) override {
    return open ? open(call) : QString();
  }
  std::function<QString(const app::SaveDialogCall&)> choose;
  std::function<QString(const app::SaveDialogCall&)> open;
};

}  // namespace q7::test
