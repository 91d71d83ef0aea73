#include "platform/instance_check.h"

namespace q7::core {

bool PlatformSupported() {
  return true;
}

std::string ExecutableFileName(std::string_view path) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.substr(path.size() - kDeleted.size()) == kDeleted)
    path.remove_suffix(kDeleted.size());
  const std::size_t cut = path.find_last_of("/\\");
  if (cut != std::string_view::npos) path.remove_prefix(cut + 1);
  return std::string(path);
}

}  // namespace q7::core
