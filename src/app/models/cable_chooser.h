// What the cable dialog sets: the cable programming runs use from now on.
#pragma once

#include <QString>

namespace q7::app {

class CableChooser {
 public:
  virtual ~CableChooser() = default;
  // The chosen cable's serial: remembered, shown and stored for the next start.
  virtual void SetChosenCable(const QString& serial) = 0;
};

}  // namespace q7::app
