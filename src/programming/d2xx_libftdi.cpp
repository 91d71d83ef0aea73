// (stub: the libftdi1 backend)
#include <ftdi.h>
#include "programming/d2xx_libftdi.h"
