/*
 * Gives each candidate a drive letter in two passes over one shared table of taken letters,
 * indexed from 'a'. The first pass lets every candidate keep its previous letter when that letter
 * fits its class and is still free. The second pass gives the rest the lowest free letter.
 */
#include "platform/letters.h"

#include <array>

namespace kestory::platform {
namespace {

constexpr char kFirstFloppyLetter = 'a';
constexpr char kLastFloppyLetter = 'b';
constexpr char kFirstDiskLetter = 'c';
constexpr char kLastLetter = 'z';

// A floppy may keep any letter from a to z, but a disk may keep only c to z.
bool Fits(char letter, bool floppy_class) {
  char first = floppy_class ? kFirstFloppyLetter : kFirstDiskLetter;
  return letter >= first && letter <= kLastLetter;
}

}  // namespace

std::vector<char> AssignLetters(const std::vector<LetterCandidate>& candidates,
                                const std::map<std::string, char>& previous) {
  std::vector<char> letters(candidates.size(), 0);
  std::array<bool, kLastLetter - kFirstFloppyLetter + 1> taken{};
  auto is_taken = [&](char letter) { return taken[letter - kFirstFloppyLetter]; };
  auto take = [&](size_t index, char letter) {
    letters[index] = letter;
    taken[letter - kFirstFloppyLetter] = true;
  };

  // Kept letters go first so that an earlier candidate cannot take a letter another volume held;
  // when two paths held the same letter, the earlier candidate keeps it.
  for (size_t i = 0; i < candidates.size(); ++i) {
    auto kept = previous.find(candidates[i].device_path);
    if (kept == previous.end())
      continue;
    char letter = kept->second;
    if (Fits(letter, candidates[i].floppy_class) && !is_taken(letter))
      take(i, letter);
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (letters[i] != 0)
      continue;
    bool floppy = candidates[i].floppy_class;
    char first = floppy ? kFirstFloppyLetter : kFirstDiskLetter;
    char last = floppy ? kLastFloppyLetter : kLastLetter;
    // A disk gets one pass over C..Z. A floppy gets A..B, then C..Z. A candidate that finds every
    // letter taken stays 0.
    for (int pass = 0; pass < 2 && letters[i] == 0; ++pass) {
      for (char letter = first; letter <= last; ++letter) {
        if (!is_taken(letter)) {
          take(i, letter);
          break;
        }
      }
      // A floppy that found A and B taken looks in C..Z.
      if (!floppy)
        break;
      first = kFirstDiskLetter;
      last = kLastLetter;
    }
  }
  return letters;
}

}  // namespace kestory::platform
