// Placeholder: replaced by the work on this file.
#include "sweep/resident_file_record.h"

namespace kestory {
bool IsResidentFileRecord(std::span<const uint8_t>, std::vector<uint8_t>*, std::string&, int64_t&) {
  return false;
}
}  // namespace kestory
