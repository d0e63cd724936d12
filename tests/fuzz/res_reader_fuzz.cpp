// The language-file reader over arbitrary bytes: entries, string tables and raw data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/language_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestory::ResourceFile file(std::vector<uint8_t>(data, data + size));
  // The texts of the first blocks and a few pictures, as the program asks for them.
  for (int id = 0; id < 64; ++id)
    (void)file.Text(id);
  for (int id : {1377, 1378, 1401, 1402, 1403, 1405, 10000, 10121, 10862, 0xFFFF}) {
    (void)file.Text(id);
  }
  for (int number : {0, 100, 101, 220, 280})
    (void)file.RawData(number);
  return 0;
}
