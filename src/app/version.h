// The program's version: four numbers (major, minor, release, build) and its text.
#pragma once

#include <string>

namespace kestory {

struct ProgramVersion {
  int major = 0;
  int minor = 0;
  int release = 0;
  int build = 0;
};

ProgramVersion CurrentVersion();
// "major.minor.release.build".
std::string VersionText();
// The translation key of the version block: language and code page as eight hex digits.
std::string VersionTranslationKey();

}  // namespace kestory
