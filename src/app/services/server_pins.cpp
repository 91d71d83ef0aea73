/*
 * Adapts the std::string calls of the pin interface to the QString functions of the user settings,
 * converting as UTF-8 both ways.
 */
#include "services/server_pins.h"

#include "services/user_settings.h"

namespace q7::app {

std::string SettingsPins::Pinned(const std::string& server) {
  return ReadPinnedCertificate(QString::fromStdString(server)).toStdString();
}

void SettingsPins::Pin(const std::string& server, const std::string& fingerprint) {
  PinCertificate(QString::fromStdString(server), QString::fromStdString(fingerprint));
}

bool SettingsPins::Confirm(const std::string& text) {
  // Without a callback the answer is no.
  return m_confirm && m_confirm(QString::fromStdString(text));
}

}  // namespace q7::app
