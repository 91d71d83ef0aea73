// Windows-1251 at the window boundary: record texts are single-byte Windows-1251; controls hold
// QString. A thin adapter over the core's one table. Record edits accept only characters
// Windows-1251 can hold, so what is stored is exactly what is shown and a maximum length in
// characters equals one in bytes.
#pragma once

#include <QString>
#include <QValidator>
#include <string>
#include <string_view>

namespace q7::app {

QString FromCp1251(std::string_view bytes);

// The text as Windows-1251 bytes. `ok` (if given) is false when some character has no
// Windows-1251 form; each such character becomes '?'.
std::string ToCp1251(const QString& text, bool* ok = nullptr);

bool FitsCp1251(const QString& text);

// Refuses input holding a character that Windows-1251 cannot hold.
class Cp1251Validator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

}  // namespace q7::app
