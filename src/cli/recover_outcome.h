// What kestory-cli recover did, file by file: the summary line on stderr, and with --json / --csv
// one record per chosen file (where it came from, where it went, how many bytes, their SHA-256)
// and, in JSON, a summary object.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace kestory::cli {

// The counts of a restore run (the restore writer's RestoreList and RestoreOutcomes).
struct RecoverTally {
  int64_t restored = 0;
  int64_t failed = 0;
  int64_t skipped = 0;        // the name was already taken in the destination (--skip-existing)
  int64_t not_processed = 0;  // the run stopped before them
  int64_t below_excellent = 0;
  int64_t bytes_written = 0;  // of the restored files, as they are on disk
};

class RecoverOutcome {
 public:
  // positions: the catalogue positions of the restore writer's RestoreList, in its order.
  // Reads back every restored file for its size and SHA-256 when the records are asked for.
  RecoverOutcome(std::vector<int32_t> positions, bool read_back);

  const RecoverTally& tally() const { return tally_; }
  // "Restored: 3, failed: 0, ..., destination: DIR" on err.
  void WriteSummaryLine(const std::string& destination, std::ostream& err) const;
  // The failed files' result lines on err that the status log did not show as errors (what
  // --quiet still shows).
  void WriteFailures(std::ostream& err) const;
  // The records in the format (JSON: {"partial": ..., "files": [...], "summary": {...}}).
  void WriteRecords(std::ostream& out, OutputFormat format, bool partial,
                    const std::string& destination) const;

 private:
  struct File {
    int32_t position = 0;
    std::string outcome;  // "restored", "failed", "skipped", "not_processed"
    int64_t result = -1;  // the restore result code; -1 when not processed
    std::string output;   // the file written or already there; "" when none stays
    int64_t bytes_written = 0;
    std::string sha256;
    std::string result_text;
    bool logged_as_error = false;  // the status log showed the line as an error (also when quiet)
  };

  std::vector<File> files_;
  RecoverTally tally_;
};

}  // namespace kestory::cli
