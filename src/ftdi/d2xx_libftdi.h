// The cable backend over libftdi1.
#pragma once

#include "programming/d2xx.h"

namespace q7::ftdi {

// The process-wide libftdi1 backend (one libftdi context per open handle).
core::ID2xxBackend& LibftdiBackend();

}  // namespace q7::ftdi
