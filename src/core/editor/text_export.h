// The text export of one record: labelled lines in Windows-1251, as written to the chosen file.
#pragma once

#include <cstdint>
#include <string>

#include "database/own_files.h"
#include "database/store_io.h"

namespace q7::core {

// The whole file content for `slot`: the lines of a filled record followed by one zero byte, or
// the zero byte alone when the slot's Used byte is not 1. Reads only inside the fields' areas.
std::string ExportText(const std::uint8_t* slot);

enum class ExportWrite { kWritten, kOpenFailed, kWriteFailed, kOwnFile };

// Writes `bytes` into the file `path` (UTF-8) the user chose. Another file there is replaced, as
// the export always did, but never one of `own`, the program's own files: then nothing is
// touched and `ownFile` names it. The text holds PIN and PUK codes and GPRS passwords, so the
// file, new or existing, is its owner's alone before any of it is written.
ExportWrite WriteExportFile(IStoreIo& io, const std::string& path, const std::string& bytes,
                            const OwnFiles& own, std::string* ownFile);

}  // namespace q7::core
