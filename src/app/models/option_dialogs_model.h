// What the two option dialogs see of the record editor: whether the record controls are locked,
// and the current record's duplication and delay values to show and to store. A narrow model, so
// the dialogs need nothing of the main window.
#pragma once

#include <cstdint>

#include "editor/record_options.h"

namespace q7::app {

class OptionDialogsModel {
 public:
  virtual ~OptionDialogsModel() = default;
  // Locked controls open the dialogs read-only.
  virtual bool FieldsReadOnly() const = 0;
  virtual core::DupParams GetDupParams() const = 0;
  virtual void SetDupParams(const core::DupParams& params) = 0;
  virtual core::DelayParams GetDelayParams() const = 0;
  virtual void SetDelayParams(std::uint8_t delay, std::uint8_t mask) = 0;
};

}  // namespace q7::app
