#include "server_trust.h"

#include "team_texts.h"

namespace q7::team {

ServerCheck PinningCheck(CertificatePins& pins) {
  return [&pins](const std::string& server, const std::string& fingerprint) -> std::string {
    const std::string pinned = pins.Pinned(server);
    if (pinned == fingerprint) return {};
    if (!pinned.empty()) return ChangedCertificateText(server, pinned, fingerprint);
    if (!pins.Confirm(FirstCertificateText(server, fingerprint)))
      return std::string(kTextServerNotTrusted);
    pins.Pin(server, fingerprint);
    return {};
  };
}

}  // namespace q7::team
