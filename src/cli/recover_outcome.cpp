/*
 * Turns the restore writer's per-file results into one File entry per chosen catalogue position
 * plus a RecoverTally, then reports them three ways: a summary line, the failures the status log
 * left unshown, and records through RecordBlockWriter. The constructor must run after the restore,
 * since it reads RestoreList, RestoreOutcomes and RestoreOutputPaths by index. The write methods
 * only read files_ and tally_, so they can be called in any order.
 */
#include "cli/recover_outcome.h"

#include <optional>
#include <utility>

#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "cli/catalogue_listing.h"
#include "cli/cli_text_ids.h"
#include "cli/record_writers.h"
#include "cli/sha256.h"
#include "restore/restore_result.h"
#include "restore/restore_writer.h"

namespace kestory::cli {
namespace {

// The keys in the order WriteRecords writes the values; the writer pairs values with keys by
// position, so a value added or moved there must be added or moved here too.
const std::vector<std::string> kFileKeys = {
    "id",     "drive",  "device",        "kind",        "kind_name",
    "source", "size",   "status",        "status_text", "outcome",
    "result", "output", "bytes_written", "sha256",      "result_text",
};

// Empty text becomes null, an empty CSV field, so a file with no output path, digest or result
// line shows null rather than "".
FieldValue TextOrNull(const std::string& text) {
  return text.empty() ? FieldValue(std::monostate{}) : FieldValue(text);
}

}  // namespace

RecoverOutcome::RecoverOutcome(std::vector<int32_t> positions, bool read_back) {
  files_.reserve(positions.size());
  // Only as many files as both lists hold are taken; a position past RestoreList's end gets no
  // File.
  for (size_t i = 0; i < positions.size() && i < RestoreList.size(); ++i) {
    File file;
    file.position = positions[i];
    const FileInfo& entry = *RestoreList[i];
    // Entries past the end of RestoreOutcomes are the ones the run never reached: their result
    // stays -1 and they get no output.
    if (i >= RestoreOutcomes.size()) {
      file.outcome = "not_processed";
      ++tally_.not_processed;
      files_.push_back(std::move(file));
      continue;
    }
    const RestoreResult result = RestoreOutcomes[i];
    const std::string& path = i < RestoreOutputPaths.size() ? RestoreOutputPaths[i] : "";
    file.result = result;
    const RestoreResultLine line = ResultLine(result, path);
    file.result_text = line.text;
    file.logged_as_error = line.show_dialog;
    if (result == kRestored) {
      file.outcome = "restored";
      file.output = path;
      ++tally_.restored;
      if (entry.Status < kStatusExcellent)
        ++tally_.below_excellent;
      // When DigestFile cannot open or read the file, bytes_written stays 0 and sha256 stays empty
      // (null in the records), and the tally gains 0.
      if (read_back) {
        if (std::optional<FileDigest> digest = DigestFile(path)) {
          file.bytes_written = digest->size;
          file.sha256 = std::move(digest->sha256);
        }
        tally_.bytes_written += file.bytes_written;
      }
    } else if (result == kRestoreSkippedExisting) {
      file.outcome = "skipped";
      file.output = path;
      ++tally_.skipped;
    } else {
      file.outcome = "failed";
      ++tally_.failed;
    }
    files_.push_back(std::move(file));
  }
}

void RecoverOutcome::WriteSummaryLine(const std::string& destination, std::ostream& err) const {
  std::string line = UiText(text::kCliSummaryRestored, std::to_string(tally_.restored)) + ", " +
                     UiText(text::kCliSummaryFailed, std::to_string(tally_.failed));
  // Skipped and not-processed counts appear only when non-zero, while restored, failed,
  // below-excellent and the destination always appear: 3 restored and 1 failed with nothing else
  // gives four parts.
  if (tally_.skipped > 0)
    line += ", " + UiText(text::kCliSummarySkipped, std::to_string(tally_.skipped));
  if (tally_.not_processed > 0)
    line += ", " + UiText(text::kCliSummaryNotProcessed, std::to_string(tally_.not_processed));
  line += ", " + UiText(text::kCliSummaryBelowExcellent, std::to_string(tally_.below_excellent)) +
          ", " + UiText(text::kCliSummaryDestination, destination);
  err << line << '\n';
}

void RecoverOutcome::WriteFailures(std::ostream& err) const {
  for (const File& file : files_) {
    if (file.outcome == "failed" && !file.logged_as_error)
      err << file.result_text << '\n';
  }
}

void RecoverOutcome::WriteRecords(std::ostream& out, OutputFormat format, bool partial,
                                  const std::string& destination) const {
  // The summary is built before the writer starts, because the envelope's tail is written after
  // the files list's closing "]". CSV ignores the envelope, so CSV output has no summary.
  const std::string summary = JsonObjectText({
      {"restored", tally_.restored},
      {"failed", tally_.failed},
      {"skipped", tally_.skipped},
      {"not_processed", tally_.not_processed},
      {"below_excellent", tally_.below_excellent},
      {"bytes_written", tally_.bytes_written},
      {"destination", destination},
  });
  const JsonEnvelope envelope{partial, "files", ", \"summary\": " + summary};
  RecordBlockWriter writer(out,
                           format == OutputFormat::Csv ? RecordFormat::Csv : RecordFormat::Json,
                           kFileKeys, &envelope);
  for (const File& file : files_) {
    // Source details come from the catalogue by position, not from the File, so the catalogue must
    // still hold the entries the restore used.
    const FileInfo& entry = Catalogue[file.position];
    writer.Number(file.position);
    writer.Text(DriveName(entry.DriveIndex));
    writer.Text(DriveDevice(entry.DriveIndex));
    writer.Number(entry.Kind);
    writer.Text(KindName(entry.Kind));
    writer.Text(std::string(entry.Path.view()) + std::string(entry.Name.view()));
    writer.Number(entry.Size);
    writer.Number(entry.Status);
    writer.Text(StatusText(entry.Status));
    writer.Text(file.outcome);
    // A negative result means not processed and is written as null; any code the restore gave, 0
    // included, is written as a number.
    writer.Value(file.result < 0 ? FieldValue(std::monostate{}) : FieldValue(file.result));
    writer.Value(TextOrNull(file.output));
    writer.Number(file.bytes_written);
    writer.Value(TextOrNull(file.sha256));
    writer.Value(TextOrNull(file.result_text));
    writer.EndRecord();
  }
  writer.Finish();
}

}  // namespace kestory::cli
