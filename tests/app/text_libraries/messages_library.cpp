// A text library for the tests: GetMessage knows three texts, one longer than the first buffer.
#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::string TextOf(int id) {
  switch (id) {
    case 10121:
      return "library 10121";
    case 10123:
      return "library only %0";
    case 10124:
      return std::string(3000, 'L') + "end";
    default:
      return {};
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int GetMessage(int id, char* buffer, int size) {
  std::string text = TextOf(id);
  if (size > 0) {
    size_t copied = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
  }
  return static_cast<int>(text.size());
}
