// The catalogue as scan and recover print it on stdout: one line per listed entry, a JSON object
// holding the array of entries, or CSV with a header row.
#pragma once

#include <ostream>

#include "catalogue/file_info.h"
#include "cli/cli_options.h"

namespace kestory::cli {

// An entry that the listing shows (and recover may restore): it belongs to a drive and has a name.
bool IsListed(const FileInfo& entry);

// Writes every listed entry of the catalogue in the format. JSON is one object,
// {"partial": ..., "entries": [...]}: partial is true when the scan was stopped before its end.
void WriteCatalogueListing(std::ostream& out, OutputFormat format, bool partial = false);

}  // namespace kestory::cli
