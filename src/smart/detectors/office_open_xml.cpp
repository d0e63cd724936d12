// The content detector of Office Open XML packages (DOCX, XLSX, PPTX).
#include "smart/detectors/detectors.h"

#include <span>
#include <string_view>

#include "app/text_ids.h"
#include "smart/detectors/zip_package_analysis.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

// A package holds a content-type list and its main part, both named in the central directory.
// Most writers store the content-type list first; some begin with the relationship parts.
constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
constexpr std::string_view kFirstPartFolders[] = {"_rels/", "docProps/", "word/",
                                                  "xl/",    "ppt/",      "customXml/"};

ZipPackageCache& Cache() {
  static ZipPackageCache cache;
  return cache;
}

// A local header of a part a package can begin with; content_types_named_elsewhere is set when the
// part is not the content-type list, which the central directory must then name.
bool PackageFirstPart(std::span<const uint8_t> bytes, bool& content_types_named_elsewhere) {
  content_types_named_elsewhere = false;
  if (ZipLocalHeaderNamed(bytes, kContentTypesPart))
    return true;
  for (std::string_view folder : kFirstPartFolders) {
    if (ZipLocalHeaderNameBegins(bytes, folder)) {
      content_types_named_elsewhere = true;
      return true;
    }
  }
  return false;
}

bool DetectPackageWithPart(SmartStream& stream, const uint8_t* bytes, int32_t count,
                           std::string_view main_part) {
  bool content_types_named_elsewhere = false;
  if (bytes == nullptr || count <= 0 ||
      !PackageFirstPart({bytes, static_cast<size_t>(count)}, content_types_named_elsewhere))
    return false;
  const ZipPackage& package = Cache().Analyze(stream, nullptr, false);
  if (package.CentralDirectoryOffset == 0 || package.CentralDirectorySize == 0)
    return false;
  if (content_types_named_elsewhere &&
      !ZipCentralDirectoryContains(stream, package, kContentTypesPart))
    return false;
  return ZipCentralDirectoryContains(stream, package, main_part);
}

bool DetectDocx(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  return DetectPackageWithPart(stream, bytes, count, "word/document.xml");
}

bool DetectXlsx(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  return DetectPackageWithPart(stream, bytes, count, "xl/workbook.xml");
}

bool DetectPptx(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  return DetectPackageWithPart(stream, bytes, count, "ppt/presentation.xml");
}

SmartMeasure Measure(SmartStream& stream, int32_t, TScanThread* scan) {
  return Cache().Measure(stream, scan);
}

}  // namespace

void RegisterOfficeOpenXmlDetectors() {
  static constexpr SmartTypeRow kTypes[] = {
      {DetectDocx, text::kSmartTypeDocx, 9, "DOCX"},
      {DetectXlsx, text::kSmartTypeXlsx, 10, "XLSX"},
      {DetectPptx, text::kSmartTypePptx, 11, "PPTX"},
  };
  TSmartFilterInfo common;
  common.Measure = Measure;
  common.MaxSize = 0x4000000;
  common.SkipFound = true;
  common.Group = kSmartGroupMsOffice;
  common.LeadBytes = {'P'};
  RegisterSmartTypes(kTypes, common);
}

}  // namespace kestory
