#include "support/shell_command.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "support/recording_front_end.h"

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

bool HaveTools(const std::string& names) {
  return std::system(("which " + names + " >/dev/null 2>&1").c_str()) == 0;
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

std::string TestDataImage(const std::string& stored_path) {
  static TempDir folder;
  static std::map<std::string, std::string> made;
  static std::mutex lock;
  const std::lock_guard<std::mutex> guard(lock);
  if (auto known = made.find(stored_path); known != made.end())
    return known->second;

  const std::string source = std::string(KESTORY_TESTDATA_DIR) + "/" + stored_path;
  const std::string target = folder.File(std::to_string(made.size()) + ".img");
  const std::string sparse_copy =
      " | dd of=" + Quoted(target) + " bs=1M conv=sparse iflag=fullblock status=none";
  std::string command;
  if (stored_path.ends_with(".tgz"))
    command = "tar -xzf " + Quoted(source) + " -O" + sparse_copy;
  else if (stored_path.ends_with(".gz"))
    command = "zcat " + Quoted(source) + sparse_copy;
  else if (stored_path.ends_with(".bz2"))
    command = "bzcat " + Quoted(source) + sparse_copy;
  else
    command = "cp --sparse=always " + Quoted(source) + " " + Quoted(target);
  const bool ok = std::system(command.c_str()) == 0;
  return made[stored_path] = ok ? target : "";
}

}  // namespace kestory::testing
