// The name test the FAT and sweep engines apply to a name read from a directory entry.
#include "catalogue/catalogue.h"

namespace kestory {

namespace {

constexpr std::string_view kForbiddenCharacters = "\\/:*\"<>|";
constexpr char kRejectedEdgeCharacter = 20;

}  // namespace

bool IsPlausibleFileName(std::string_view name) {
  if (name.empty())
    return false;
  if (name.find_first_of(kForbiddenCharacters) != std::string_view::npos)
    return false;
  return name.front() != kRejectedEdgeCharacter && name.back() != kRejectedEdgeCharacter;
}

}  // namespace kestory
