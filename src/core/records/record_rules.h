// The ranges a record's numbers must keep, named once: the save's checks, the option dialogs'
// fields, the copies read back for a restore and the team database's tables take them from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace q7::core {

struct Range {
  std::int64_t min;
  std::int64_t max;
  constexpr bool Holds(std::int64_t value) const { return value >= min && value <= max; }
};

// The device code under which the monitoring station knows the device.
inline constexpr Range kCodeRange{0, 6399};
// A server's UDP port, main or standby.
inline constexpr Range kPortRange{6000, 65000};
// The octets of a standby server's address; a zero first octet marks an address as not set.
inline constexpr Range kFirstOctetRange{1, 255};
inline constexpr Range kOctetRange{0, 255};
// Loop 1's entry/exit delay, in seconds.
inline constexpr Range kDelayRange{0, 120};
// A main server's address: an IP address or a DNS name of at least this many characters (the
// window's fields hold at most 15).
inline constexpr std::size_t kMinServerTextLength = 6;

}  // namespace q7::core
