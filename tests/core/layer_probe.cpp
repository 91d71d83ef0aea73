// Compiled by the tests "core_refuses_*" with the core's include path alone and PROBE_HEADER
// set to a header of Qt or libftdi: the compiler must not find it, so code in src/core cannot
// reach either.
#include "records/record_layout.h"
#include PROBE_HEADER
