#include "app/version.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace kestory {

namespace {

// English (United States), code page 1252: the key of the only version block we have.
constexpr char kDefaultTranslationKey[] = "040904E4";

// Reads "1.2.3.4" (the build's version, set by CMake); a missing or bad part reads as 0.
ProgramVersion ParseVersion(std::string_view text) {
  int parts[4] = {0, 0, 0, 0};
  for (int& part : parts) {
    size_t dot = text.find('.');
    std::string_view piece = text.substr(0, dot);
    int value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error == std::errc() && end == piece.data() + piece.size())
      part = value;
    if (dot == std::string_view::npos)
      break;
    text.remove_prefix(dot + 1);
  }
  return {parts[0], parts[1], parts[2], parts[3]};
}

}  // namespace

ProgramVersion CurrentVersion() {
  return ParseVersion(KESTORY_VERSION_TEXT);
}

std::string VersionText() {
  ProgramVersion version = CurrentVersion();
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", version.major, version.minor, version.release,
                version.build);
  return text;
}

std::string VersionTranslationKey() {
  return kDefaultTranslationKey;
}

}  // namespace kestory
