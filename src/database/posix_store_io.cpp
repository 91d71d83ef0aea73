// (stub: the POSIX file seam)
#include "database/store_io.h"

db::IStoreIo& db::PosixStoreIo() { static db::IStoreIo* io = nullptr; return *io; }
