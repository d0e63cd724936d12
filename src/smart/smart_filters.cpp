/*
 * Keeps the process-wide registry of file-type detectors, sorted by Order, plus an index by first
 * byte of the enabled records, which DetectSmartType walks. Each change to the list or to which
 * records are enabled rebuilds the index, so registering, clearing and enabling must happen before
 * detection runs. MeasureSmartFile, SmartMaxSize and SmartFilterOf look records up by TypeId in
 * list order. The mask helpers map group codes and masks to type selections and texts.
 */
#include "smart/smart_filters.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/categories.h"
#include "catalogue/scan_session.h"
#include "smart/smart_type_masks.h"

namespace kestory {
namespace {

constexpr int64_t kImagesMask = kSmartImagesMask;
constexpr int64_t kArchivesMask = kSmartArchivesMask;
constexpr int64_t kMsOfficeMask = kSmartMsOfficeMask;
constexpr int64_t kOtherDocumentsMask = kSmartOtherDocumentsMask;
constexpr int64_t kOpenOfficeMask = kSmartOpenOfficeMask;
constexpr int64_t kAllTypesMask = kSmartAllTypesMask;
// TypeBitSet tests bits 0..62 only, so a shift never reaches the sign bit of the 64-bit mask.
constexpr int32_t kHighestTypeId = 62;

// by_lead holds uint16_t positions into filters, so any change to filters leaves by_lead stale
// until RebuildLeadIndex runs.
struct Registry {
  std::vector<TSmartFilterRec> filters;
  // For each first byte of a candidate, the positions in filters of the enabled records that can
  // take it, in detection order.
  std::array<std::vector<uint16_t>, 256> by_lead;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Records are visited in list order, so each lead list keeps detection order.
void RebuildLeadIndex() {
  Registry& registry = TheRegistry();
  for (auto& list : registry.by_lead)
    list.clear();
  for (size_t i = 0; i < registry.filters.size(); ++i) {
    const TSmartFilterRec& rec = registry.filters[i];
    if (!rec.Enabled)
      continue;
    // A record without lead bytes goes into all 256 lists.
    if (rec.Info.LeadBytes.empty()) {
      for (auto& list : registry.by_lead)
        list.push_back(static_cast<uint16_t>(i));
    } else {
      for (uint8_t lead : rec.Info.LeadBytes) {
        auto& list = registry.by_lead[lead];
        // A lead byte repeated in LeadBytes adds the record once; comparing with back() is enough
        // because record i is the last one pushed so far.
        if (list.empty() || list.back() != i)
          list.push_back(static_cast<uint16_t>(i));
      }
    }
  }
}

// Example: mask 0b110 gives true for type 1 and false for type 0; a negative id or an id above 62
// gives false.
bool TypeBitSet(int64_t mask, int32_t type_id) {
  return type_id >= 0 && type_id <= kHighestTypeId && ((mask >> type_id) & 1) != 0;
}

}  // namespace

void RegisterSmartFilter(const TSmartFilterInfo& info) {
  Registry& registry = TheRegistry();
  // stable_sort keeps records with equal Order in registration order, so among ties the first
  // registered is asked first.
  registry.filters.push_back({info, true});
  std::stable_sort(registry.filters.begin(), registry.filters.end(),
                   [](const TSmartFilterRec& a, const TSmartFilterRec& b) {
                     return a.Info.Order < b.Info.Order;
                   });
  RebuildLeadIndex();
}

// common is a copy, so each row overwrites only these fields; Measure, MaxSize, SkipFound, Group
// and LeadBytes come from the caller for every row.
void RegisterSmartTypes(std::span<const SmartTypeRow> rows, TSmartFilterInfo common) {
  for (const SmartTypeRow& row : rows) {
    common.Detect = row.Detect;
    common.Description = row.Description;
    common.TypeId = row.TypeId;
    // Order equals TypeId, so these types are detected in ascending type number.
    common.Order = row.TypeId;
    common.DefaultExt = row.Extension;
    common.Extensions = {row.Extension};
    RegisterSmartFilter(common);
  }
}

void ClearSmartFilters() {
  TheRegistry().filters.clear();
  RebuildLeadIndex();
}

const std::vector<TSmartFilterRec>& SmartFilters() {
  return TheRegistry().filters;
}

void EnableSmartFilters(int64_t mask) {
  for (TSmartFilterRec& rec : TheRegistry().filters)
    rec.Enabled = TypeBitSet(mask, rec.Info.TypeId);
  RebuildLeadIndex();
}

int64_t SmartGroupMask(int64_t group) {
  switch (group) {
    case 0:
      return kAllTypesMask;
    case kSmartGroupImages:
      return kImagesMask;
    case kSmartGroupArchives:
      return kArchivesMask;
    case kSmartGroupMsOffice:
      return kMsOfficeMask;
    case kSmartGroupOtherDocuments:
      return kOtherDocumentsMask;
    case kSmartGroupOpenOffice:
      return kOpenOfficeMask;
    // Any value that is not a group code is taken as a mask already, for example 5 comes back as
    // 5.
    default:
      return group;
  }
}

// Only exact matches give a group's text; two groups combined give the mixed text.
std::string SmartMaskText(int64_t mask) {
  if (mask == kAllTypesMask)
    return UiText(text::kAllSupportedFileTypes);
  if (mask == kImagesMask)
    return UiText(text::kAllSupportedImageTypes);
  if (mask == kArchivesMask)
    return UiText(text::kAllSupportedArchiveTypes);
  if (mask == kMsOfficeMask)
    return UiText(text::kAllSupportedMsOfficeDocuments);
  if (mask == kOtherDocumentsMask)
    return UiText(text::kAllOtherSupportedDocuments);
  if (mask == kOpenOfficeMask)
    return UiText(text::kAllSupportedOpenOfficeDocuments);
  return UiText(text::kMixedFileTypes);
}

const TSmartFilterInfo* SmartFilterOf(int32_t type_id) {
  // The first record with the type is returned, whether it is enabled or not.
  for (const TSmartFilterRec& rec : TheRegistry().filters) {
    if (rec.Info.TypeId == type_id)
      return &rec.Info;
  }
  return nullptr;
}

int64_t SmartMaxSize(int32_t type_id) {
  const TSmartFilterInfo* info = SmartFilterOf(type_id);
  return info == nullptr ? 0 : info->MaxSize;
}

bool DetectSmartType(SmartStream& stream, const uint8_t* bytes, int32_t count,
                     SmartDetection& detection) {
  // The first byte picks the lead list, so a null or empty candidate is never tested.
  if (bytes == nullptr || count <= 0)
    return false;
  Registry& registry = TheRegistry();
  const int64_t position = stream.Position();
  for (uint16_t i : registry.by_lead[bytes[0]]) {
    const TSmartFilterInfo& info = registry.filters[i].Info;
    // A detector may read on, so the stream is put back at the candidate before each one.
    stream.Seek(position);
    if (info.Detect != nullptr && info.Detect(stream, bytes, count)) {
      detection.TypeId = info.TypeId;
      detection.DefaultExt = info.DefaultExt;
      detection.SkipFound = info.SkipFound;
      return true;
    }
  }
  return false;
}

SmartMeasure MeasureSmartFile(SmartStream& stream, int32_t type_id, TScanThread* scan) {
  // The whole list is walked rather than the lead index; if the first enabled record of the type
  // has no Measure, a later one with the same type is used.
  for (const TSmartFilterRec& rec : TheRegistry().filters) {
    if (!rec.Enabled || rec.Info.TypeId != type_id || rec.Info.Measure == nullptr)
      continue;
    const int64_t position = stream.Position();
    try {
      SmartMeasure measure = rec.Info.Measure(stream, type_id, scan);
      // Anything short of full acceptance or with no size becomes the empty rejection, so callers
      // see only Size > 0 at 100.
      if (measure.Acceptance != kSmartAccepted || measure.Size <= 0)
        measure = {};
      return measure;
    } catch (...) {
      // A throwing Measure may leave the stream anywhere, so it is put back before the rejection.
      stream.Seek(position);
      return {};
    }
  }
  return {};
}

bool IsSmartExtension(const std::string& name) {
  const std::string extension = UpperExtension(name);  // ".JPG"
  // An extension of fewer than two characters has nothing after the dot and matches no type.
  if (extension.size() < 2)
    return false;
  // Registrations spell their extensions in upper case.
  const std::string_view bare = std::string_view(extension).substr(1);
  for (const TSmartFilterRec& rec : TheRegistry().filters) {
    if (!rec.Enabled)
      continue;
    for (const std::string& candidate : rec.Info.Extensions) {
      if (candidate == bare)
        return true;
    }
  }
  return false;
}

void ReportSmartAnalyzing(TScanThread* scan) {
  ReportStatus(scan, UiText(text::kAnalyzingFileStructure));
}

}  // namespace kestory
