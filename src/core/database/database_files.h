// Whole database files: one read as the image it stands for, one written new, one put in the place
// of the database. A file is always built beside its final name ("-new"), synced and owner-only,
// and takes the name only in a folder where no other user may replace it, and only when the name
// then names that very file. A leftover of a build that was cut short is the user's own and is
// reused; one that is not is named and refused.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/store_io.h"
#include "text/refusal.h"

namespace q7::core {

// The database file `path` as the image it stands for: a 9000-slot file as it is, an older
// 1000-slot file as its migration maps it (records 1..999 and its defaults slot).
Outcome<std::vector<std::uint8_t>> ReadDatabaseFile(IStoreIo& io, const std::string& path);

// Writes `image` as a new database file `path`; an existing `path` is never replaced.
std::optional<Refusal> WriteNewDatabaseFile(IStoreIo& io, const std::string& path,
                                            const std::uint8_t* image);

// Puts `image` in place of the database file `databasePath` in one step. `release` lets go of the
// database when this process holds it: after the new file has its name where the system lets a
// rename replace a held file, so that no other program can take the database in between; just
// before the rename otherwise (there a rename over a file held elsewhere fails, so nothing is
// lost in between either).
// Returns the seam's reason when it could not (kNone when done), for a restore's own message.
OpenError ReplaceDatabaseFile(IStoreIo& io, const std::string& databasePath,
                              const std::uint8_t* image, const std::function<void()>& release = {});

// Any whole file, built the same way: `size` bytes beside `path` (its "-new" name), in a new
// owner-only file or a leftover there of the user's own, emptied and used again, then synced.
// Returns the built file's handle, or -1 with `error` (kExists when the leftover is not the
// user's to use).
int BuildFileBeside(IStoreIo& io, const std::string& path, const std::uint8_t* bytes,
                    std::size_t size, OpenError* error);
// Gives the file built beside `path` its name, only where no other user may replace it there,
// checks that the name then names that very file, and makes the name durable.
bool PutFileInPlace(IStoreIo& io, const std::string& path, int file, bool replace,
                    OpenError* error);

}  // namespace q7::core
