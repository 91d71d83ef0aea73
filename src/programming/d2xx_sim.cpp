// (stub)
#include "programming/d2xx_sim.h"
