// The production cable backend over libftdi1.
#pragma once

#include "programming/d2xx.h"

// The process-wide libftdi1 backend (one libftdi context per open handle).
ID2xxBackend& LibftdiBackend();
