// The category document compiled in from resources/categories.xml, and the language file's
// replacement for it.
#include "catalogue/category_document.h"

#include <cstdint>
#include <vector>

#include "app/texts.h"

namespace kestory {

namespace {

constexpr std::string_view kBuiltInDocument =
#include "category_document.inc"
    ;

}  // namespace

std::string_view BuiltInCategoryDocument() {
  return kBuiltInDocument;
}

std::string CategoryDocumentText() {
  if (LanguageFileOpen()) {
    std::vector<uint8_t> replacement = LanguageFileRawData(kCategoryDocumentResource);
    if (!replacement.empty())
      return std::string(replacement.begin(), replacement.end());
  }
  return std::string(kBuiltInDocument);
}

}  // namespace kestory
