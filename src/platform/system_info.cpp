/*
 * Works out where the program's folders are and a few facts about the running process: the home
 * folder, the XDG config and state folders, the documents folder, the program's own path, and the
 * time-zone bias. HomeFolder is the base: it tries $HOME, then the password database, then "/".
 * XdgFolder and DocumentsFolder build on it, and DocumentsFolder reads user-dirs.dirs from inside
 * ConfigFolder. ProgramFolder and ProgramBaseName re-read /proc/self/exe on every call.
 */
#include "platform/system_info.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string_view>

namespace kestory::platform {
namespace {

constexpr char kUserDirsFile[] = "user-dirs.dirs";
constexpr char kDocumentsKey[] = "XDG_DOCUMENTS_DIR";
constexpr char kHomeVariable[] = "$HOME";

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string WithoutTrailingSlash(std::string path) {
  // The size check keeps a lone "/" intact; "/home/a//" becomes "/home/a".
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

std::string HomeFolder() {
  std::string home = Environment("HOME");
  if (!home.empty())
    return WithoutTrailingSlash(home);
  // If getpwuid_r fails or finds no entry, the code falls through to "/".
  passwd entry{};
  passwd* result = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr) {
    return WithoutTrailingSlash(result->pw_dir);
  }
  return "/";
}

// An XDG base folder: the variable when it holds an absolute path, else HOME/fallback.
std::string XdgFolder(const char* variable, const char* fallback_under_home) {
  std::string value = Environment(variable);
  // An empty or relative value is ignored, and the folder under home is used instead.
  if (!value.empty() && value.front() == '/')
    return WithoutTrailingSlash(value);
  return HomeFolder() + "/" + fallback_under_home;
}

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs: a double-quoted "$HOME/..." or absolute path.
std::string DocumentsFromUserDirs(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#')
      continue;
    std::string_view rest = std::string_view(line).substr(start);
    // The key must start the line after indentation and be followed directly by "=". So
    // "XDG_DOCUMENTS_DIRX=" and "XDG_DOCUMENTS_DIR =" are both skipped.
    if (rest.substr(0, std::char_traits<char>::length(kDocumentsKey)) != kDocumentsKey)
      continue;
    rest.remove_prefix(std::char_traits<char>::length(kDocumentsKey));
    if (rest.empty() || rest.front() != '=')
      continue;
    rest.remove_prefix(1);
    if (rest.size() < 2 || rest.front() != '"')
      continue;
    size_t close = rest.find('"', 1);
    if (close == std::string_view::npos)
      continue;
    std::string value(rest.substr(1, close - 1));
    // For `"$HOME/Docs"` the tail is "/Docs", giving HomeFolder() + "/Docs". A bare "$HOME" gives
    // the home folder itself.
    if (value.compare(0, std::char_traits<char>::length(kHomeVariable), kHomeVariable) == 0) {
      std::string tail = value.substr(std::char_traits<char>::length(kHomeVariable));
      // Rejects text such as "$HOMEX/..." where the variable name runs on.
      if (!tail.empty() && tail.front() != '/')
        continue;
      value = HomeFolder() + tail;
    } else if (value.empty() || value.front() != '/') {
      continue;  // only absolute or $HOME-relative paths are allowed
    }
    return WithoutTrailingSlash(value);
  }
  return {};
}

std::string ProgramPath() {
  char buffer[4096];
  // readlink does not add a terminator. The length it returns bounds the string, and the space
  // left by -1 is never written.
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0)
    return {};
  return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace

int32_t CurrentTimeZoneBias() {
  time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local) == nullptr)
    return 0;
  // tm_gmtoff is seconds east of UTC, so it is negated and turned into minutes. At UTC+2, 7200
  // becomes -120.
  return static_cast<int32_t>(-local.tm_gmtoff / 60);
}

std::string DocumentsFolder() {
  // An entry in user-dirs.dirs is used first; an empty result means there was none.
  std::string documents = DocumentsFromUserDirs(ConfigFolder() + "/" + kUserDirsFile);
  if (!documents.empty())
    return documents;
  return HomeFolder() + "/Documents";
}

std::string ConfigFolder() {
  return XdgFolder("XDG_CONFIG_HOME", ".config");
}

std::string StateFolder() {
  return XdgFolder("XDG_STATE_HOME", ".local/state");
}

std::string ProgramFolder() {
  std::string path = ProgramPath();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return {};
  // For "/prog" the folder is "/". An empty path (readlink failed) has no slash and gives "".
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string ProgramBaseName() {
  std::string path = ProgramPath();
  // When there is no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole string is
  // kept. "/opt/k/kestory.bin" gives "kestory". The dot > 0 test keeps a name like ".hidden"
  // whole.
  std::string name = path.substr(path.rfind('/') + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0)
    name.resize(dot);
  return name;
}

}  // namespace kestory::platform
