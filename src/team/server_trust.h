// Servers that no CA known to the user vouches for are trusted on first use, as SSH trusts host
// keys: the first connection shows the certificate's fingerprint and asks; the answer is kept
// with the user's settings, and a later connection to that server with another certificate is
// refused, saying what changed.
#pragma once

#include <string>

#include "pg_connection.h"

namespace q7::team {

// Where the pinned fingerprints live and how the user is asked; the application provides both.
class CertificatePins {
 public:
  virtual ~CertificatePins() = default;
  // The fingerprint pinned for `server` ("host:port"), or "" when there is none.
  virtual std::string Pinned(const std::string& server) = 0;
  virtual void Pin(const std::string& server, const std::string& fingerprint) = 0;
  // Shows `text` (the first certificate of a server) and asks: true when the user trusts it.
  virtual bool Confirm(const std::string& text) = 0;
};

// The check a connection runs on such a server, over `pins` (which must outlive it).
ServerCheck PinningCheck(CertificatePins& pins);

}  // namespace q7::team
