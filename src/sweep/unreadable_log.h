// The log of unreadable stretches met by a sweep: each stretch is logged once ("Read Error", the
// system's text and the sectors), as one line even when it spans several chunks.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sweep/sweep_reader.h"

namespace kestory {

class TScanThread;

class UnreadableLog {
 public:
  explicit UnreadableLog(TScanThread* scan) : scan_(scan) {}

  // A chunk starting at this sector follows: a pending stretch that it does not continue is
  // logged.
  void ChunkStarts(int64_t first_sector);
  void Add(const UnreadableSectors& range);
  void Flush();

 private:
  TScanThread* scan_;
  std::optional<UnreadableSectors> pending_;
  std::vector<UnreadableSectors> logged_;
};

}  // namespace kestory
