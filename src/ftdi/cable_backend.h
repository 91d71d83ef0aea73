// The cable backend this build was configured with (Q7_CABLE_BACKEND), for the process entry to
// hand to the D2XX-style operations.
#pragma once

#include "programming/d2xx.h"

namespace q7::ftdi {

core::ID2xxBackend& CableBackend();

}  // namespace q7::ftdi
