#include "cable_backend.h"
#include "d2xx_dll.h"

namespace q7::ftdi {

core::ID2xxBackend& CableBackend() {
  return D2xxDllBackend();
}

}  // namespace q7::ftdi
