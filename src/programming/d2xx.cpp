#include "programming/d2xx.h"
// (stub: the cable layer dispatch)
