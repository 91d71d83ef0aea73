// A small program the Windows tests start as a second process:
//   process_probe wait         says "r" on its output, then runs until its input closes
//   process_probe hold PATH    opens the database file PATH as the store does, says "y" (held)
//                              or "n", then keeps it open until its input closes
#include <cstdio>
#include <cstring>
#include <string>

#include "database/store_io.h"

int main(int argc, char** argv) {
  int handle = -1;
  if (argc == 2 && std::strcmp(argv[1], "wait") == 0) {
    std::fputs("r", stdout);
  } else if (argc == 3 && std::strcmp(argv[1], "hold") == 0) {
    q7::core::OpenError error = q7::core::OpenError::kNone;
    handle = q7::core::PlatformStoreIo().OpenExisting(argv[2], &error);
    std::fputs(handle >= 0 ? "y" : "n", stdout);
  } else {
    return 2;
  }
  std::fflush(stdout);
  while (std::fgetc(stdin) != EOF) {
  }
  if (handle >= 0) q7::core::PlatformStoreIo().Close(handle);
  return 0;
}
