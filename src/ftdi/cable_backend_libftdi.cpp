#include "cable_backend.h"
#include "d2xx_libftdi.h"

namespace q7::ftdi {

core::ID2xxBackend& CableBackend() {
  return LibftdiBackend();
}

}  // namespace q7::ftdi
