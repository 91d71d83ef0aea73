// The one shape of "this did not happen, and here is why": a refusal has a kind, which decides
// how the window shows it (the box's caption and icon, in one table of the application), the
// Russian text that says what did not happen and why, and, where the text does not say it
// already, what the user can do. The core and the team store return it: an operation that gives
// a value returns Outcome<T>, the value or the refusal; one that gives none returns
// std::optional<Refusal>, nothing when it was done.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace q7::core {

enum class RefusalKind {
  kSaveRefused,  // a save's check: "Отказ сохранения информации", warning
  kCodeTaken,  // "Отказ сохранения информации (нарушение уникальности)", warning
  kConfigRefused,  // a port out of range: "Отказ создания конфигурации", warning
  kRetryInput,          // a number that is not one: "Повторите ввод", information
  kProgrammingRefused,  // "Отказ операции программирования", information
  kEditUnavailable,     // "Редактирование недоступно", information
  kDatabase,            // the database could not do it: "Внимание", no icon
  kDamaged,             // a damaged record is not written over: "Внимание", warning
  kBackup,              // a daily copy: "Резервная копия базы", warning
  kRestore,  // a restore: "Восстановление из резервной копии", warning
  kRestoreNotNow,  // a restore that must wait or use another way: the same, information
};

struct Refusal {
  RefusalKind kind = RefusalKind::kDatabase;
  std::string text;    // what did not happen, and why
  std::string remedy;  // what the user can do, when the text does not say it; may be empty
  // What another program said (a server's own words), behind the box's "Подробнее"; may be empty.
  std::string details;

  Refusal() = default;
  Refusal(RefusalKind k, std::string_view t, std::string_view r = {})
      : kind(k), text(t), remedy(r) {}
  // The text and the remedy as one message, a blank line between them.
  std::string Message() const { return remedy.empty() ? text : text + "\n\n" + remedy; }
};

// A value, or why there is none.
template <class T>
class Outcome {
 public:
  Outcome(T value) : m_state(std::move(value)) {}            // NOLINT: a value is an outcome
  Outcome(Refusal refusal) : m_state(std::move(refusal)) {}  // NOLINT: and so is a refusal

  bool Ok() const { return m_state.index() == 0; }
  explicit operator bool() const { return Ok(); }
  const T& Value() const { return std::get<0>(m_state); }
  T& Value() { return std::get<0>(m_state); }
  const Refusal& Why() const { return std::get<1>(m_state); }

 private:
  std::variant<T, Refusal> m_state;
};

}  // namespace q7::core
