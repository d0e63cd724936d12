// Drive letters for volumes: A and B for floppy-class devices, C..Z for the rest, and a volume
// that had a letter at the previous enumeration keeps it while it is present.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kestory::platform {

struct LetterCandidate {
  std::string device_path;
  bool floppy_class = false;
};

// Letters for the candidates, in their order (lower case; 0 when no letter is left). `previous`
// maps device paths to the letters they had. Kept letters are served first; the others take the
// lowest free letter of their class (floppies fall back to C..Z once A and B are taken).
std::vector<char> AssignLetters(const std::vector<LetterCandidate>& candidates,
                                const std::map<std::string, char>& previous);

}  // namespace kestory::platform
