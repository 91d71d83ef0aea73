// The program holds PINs, PUK codes and GPRS passwords in memory, and a team database's password:
// a crash must not write them to the disk. On Linux no core file is made and the process is not
// dumpable; on Windows the system's crash reports leave the heap out.
#pragma once

namespace q7::core {

// Once, at start, before anything secret is read. False when the system refused.
bool KeepSecretsOutOfCrashDumps();

}  // namespace q7::core
