// (stub: the libftdi1 backend)
#include <ftdi.h>
