// kestory-cli types: the file types SmartScan can look for, with the names --types takes.
#include <algorithm>
#include <iomanip>
#include <string>
#include <vector>

#include "app/texts.h"
#include "cli/cli_text_ids.h"
#include "cli/commands.h"
#include "cli/record_writers.h"
#include "smart/detectors/detectors.h"
#include "smart/smart_filters.h"
#include "smart/smart_type_names.h"

namespace kestory::cli {
namespace {

// The types by id, as the settings' type boxes number them.
std::vector<const TSmartFilterInfo*> TypesById() {
  // These point into the SmartFilters() entries and stay valid only while that list is unchanged.
  std::vector<const TSmartFilterInfo*> types;
  for (const TSmartFilterRec& rec : SmartFilters())
    types.push_back(&rec.Info);
  // Sorting by TypeId gives the settings' numbering, whatever order the detectors registered in.
  std::sort(types.begin(), types.end(),
            [](const auto* a, const auto* b) { return a->TypeId < b->TypeId; });
  return types;
}

}  // namespace

int RunTypesCommand(const CliOptions& options, std::ostream& out, std::ostream&) {
  // Detectors are registered only while the filter list is empty.
  if (SmartFilters().empty())
    RegisterSmartDetectors();
  const std::vector<const TSmartFilterInfo*> types = TypesById();
  // Only JSON gets records; every other format, CSV included, gets the text table below.
  if (options.format == OutputFormat::Json) {
    std::vector<Record> records;
    for (const TSmartFilterInfo* info : types) {
      records.push_back({
          {"id", int64_t{info->TypeId}},
          {"extensions", SmartTypeNames(*info)},
          {"group", SmartGroupName(info->Group)},
          {"description", UiText(info->Description)},
          {"max_size", info->MaxSize},
          {"order", int64_t{info->Order}},
      });
    }
    WriteJson(out, records);
    return kExitSuccess;
  }
  out << UiText(text::kCliTypesHeader) << '\n';
  for (const TSmartFilterInfo* info : types) {
    // setw applies to the next item only, while std::right and std::left persist. The id is
    // right-aligned in 3 columns, and the group and extensions are left-aligned in 11 and 15;
    // longer values push the later columns along.
    out << std::setw(3) << std::right << info->TypeId << "  " << std::setw(11) << std::left
        << SmartGroupName(info->Group) << "  " << std::setw(15) << SmartTypeNames(*info) << "  "
        << UiText(info->Description) << '\n';
  }
  out << UiText(text::kCliTypesFooter) << '\n';
  return kExitSuccess;
}

}  // namespace kestory::cli
