// A small file whose data lives inside its MFT record, taken straight out of a 1,024-byte block.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestory {

// True, with the file's name and data, when the block is an intact base record of a file (not a
// directory) whose first $DATA is resident and shorter than 1,024 bytes.
bool IsResidentFileRecord(std::span<const uint8_t> block, std::vector<uint8_t>* data,
                          std::string& name, int64_t& size);

}  // namespace kestory
