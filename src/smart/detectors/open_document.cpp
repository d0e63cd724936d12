// The content detector of OpenDocument packages (ODT, ODS, ODP).
#include "smart/detectors/detectors.h"

#include <span>
#include <string_view>

#include "app/text_ids.h"
#include "smart/detectors/zip_package_analysis.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

// The package's first part is "mimetype", stored uncompressed, so its media type can be read in
// the first sector.
constexpr std::string_view kMimetypePart = "mimetype";

ZipPackageCache& Cache() {
  static ZipPackageCache cache;
  return cache;
}

bool DetectPackageOfMediaType(SmartStream& stream, const uint8_t* bytes, int32_t count,
                              std::string_view media_type) {
  if (bytes == nullptr || count <= 0)
    return false;
  // The candidate's bytes are the package's first sector; the media type is looked for before
  // the package's end is searched for.
  const std::span<const uint8_t> first_sector(bytes, static_cast<size_t>(count));
  if (!ZipLocalHeaderNamed(first_sector, kMimetypePart) || !BytesContain(first_sector, media_type))
    return false;
  const ZipPackage& package = Cache().Analyze(stream, nullptr, false);
  return package.CentralDirectoryOffset != 0 && package.CentralDirectorySize != 0;
}

bool DetectOdt(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  return DetectPackageOfMediaType(stream, bytes, count, "application/vnd.oasis.opendocument.text");
}

bool DetectOds(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  return DetectPackageOfMediaType(stream, bytes, count,
                                  "application/vnd.oasis.opendocument.spreadsheet");
}

bool DetectOdp(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  return DetectPackageOfMediaType(stream, bytes, count,
                                  "application/vnd.oasis.opendocument.presentation");
}

SmartMeasure Measure(SmartStream& stream, int32_t, TScanThread* scan) {
  return Cache().Measure(stream, scan);
}

}  // namespace

void RegisterOpenDocumentDetectors() {
  static constexpr SmartTypeRow kTypes[] = {
      {DetectOdt, text::kSmartTypeOdt, 12, "ODT"},
      {DetectOds, text::kSmartTypeOds, 13, "ODS"},
      {DetectOdp, text::kSmartTypeOdp, 14, "ODP"},
  };
  TSmartFilterInfo common;
  common.Measure = Measure;
  common.MaxSize = 0x4000000;
  common.SkipFound = true;
  common.Group = kSmartGroupOpenOffice;
  common.LeadBytes = {'P'};
  RegisterSmartTypes(kTypes, common);
}

}  // namespace kestory
