// The server certificates the user trusts, kept with the user's settings: the team store's pins
// (see server_trust.h), with the question of a first connection asked in the window or on the
// console.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "server_trust.h"

namespace q7::app {

class SettingsPins : public team::CertificatePins {
 public:
  // `confirm` shows the text and tells whether the user trusts the server.
  explicit SettingsPins(std::function<bool(const QString& text)> confirm)
      : m_confirm(std::move(confirm)) {}

  std::string Pinned(const std::string& server) override;
  void Pin(const std::string& server, const std::string& fingerprint) override;
  bool Confirm(const std::string& text) override;

 private:
  std::function<bool(const QString&)> m_confirm;
};

}  // namespace q7::app
