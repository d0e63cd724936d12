#include "support/shell_command.h"

#include <cstdio>
#include <memory>

namespace kestory::testing {

std::string CommandOutput(const std::string& command) {
  std::string output;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe)
    return output;
  char chunk[65536];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof(chunk), pipe.get())) > 0)
    output.append(chunk, got);
  return output;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::string FixturePath(const std::string& name) {
  return std::string(KESTORY_FIXTURE_DIR) + "/" + name;
}

}  // namespace kestory::testing
