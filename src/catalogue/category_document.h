// The file-type category document: the XML text that names the file-type groups (extensions and
// icon) and the categories that collect them.
#pragma once

#include <string>
#include <string_view>

namespace kestory {

// Raw data resource number of the category document in a language file.
constexpr int kCategoryDocumentResource = 150;

// The document compiled into the program (resources/categories.xml).
std::string_view BuiltInCategoryDocument();
// The document in use: the open language file's resource 150 when it has one, else the built-in
// document.
std::string CategoryDocumentText();

}  // namespace kestory
