// The files the program's own work lives in: the database with the files beside it, the copies of
// it, this computer's copy of a team database. A file the user chooses to write into (a record's
// text export) must be none of them, whatever name leads to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/store_io.h"

namespace q7::core {

// A folder and the names in it that are the program's: `stem` and the files named after it
// ("<stem>-journal", "<stem>-new", "<stem>-unfinished-2"), or with `copies` every name that
// begins with `stem` and is a database file (".Rxd") or one being built (".Rxd-new").
struct OwnPlace {
  std::string folder;  // "" = the current folder
  std::string stem;
  bool copies = false;
};

struct OwnFiles {
  std::vector<OwnPlace> places;
  std::vector<std::string> files;  // files held open, wherever their names lead
};

// The name as the file system compares it: as it is on POSIX; on Windows without case (ASCII
// letters, which all the program's names are made of) and without trailing dots and spaces,
// which Windows drops.
std::string NameKey(std::string_view name);

// The program's own file that writing to `target` would replace, as the user should find it: the
// same file by its identity where both exist (another spelling of its name, a link to it, the
// folder reached another way), or a name that is the program's in one of its folders; nothing
// when `target` is none of them.
std::optional<std::string> OwnFileAt(IStoreIo& io, const std::string& target, const OwnFiles& own);

}  // namespace q7::core
