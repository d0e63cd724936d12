// File types and categories: the groups of extensions and the categories of the category
// document, and the pass that sorts the catalogue's records into them by file-name extension.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestory {

// One file type of the document: its extensions (upper case, with the dot, no duplicates) and
// the index of its icon (0 when the document gives none, -1 when it is not a number).
struct FileTypeGroup {
  std::string Name;
  std::vector<std::string> Extensions;
  int32_t ImageIndex = 0;
};

// GroupIndex of the "Other Files" type, which collects the records no group matched.
constexpr int32_t kOtherFilesGroupIndex = 0xFFFE;
// Image index of a type whose group has no extensions, and of "Other Files".
constexpr int32_t kGenericTypeImage = 64;
// TypeIndex of a record whose extension no group lists.
constexpr uint16_t kNoTypeIndex = 0xFFFF;

// One file type as a category names it.
struct TypeEntry {
  std::string Name;
  int32_t GroupIndex = -1;  // position in GroupList; -1 when no group has the name
  int32_t ImageIndex = kGenericTypeImage;
  std::string ExtensionText;  // ".JPG,.JPEG," : every extension followed by a comma
  int32_t FileCount = 0;
};

struct TCategoryInfo {
  int32_t FileCount = 0;
  std::vector<TypeEntry> Types;
};

struct CategoryEntry {
  std::string Name;
  TCategoryInfo Info;
};

// Built by LoadCategories and kept for the whole run; categorisation changes only the counts.
extern std::vector<FileTypeGroup> GroupList;
extern std::vector<CategoryEntry> CategoryList;

// Reads the category document in use (see category_document.h) into GroupList and CategoryList,
// replacing what they held.
void LoadCategories();
// The same from a given document text. A document that is not well-formed XML adds nothing, so
// the lists stay empty.
void LoadCategoriesFrom(std::string_view document);

// Counts every catalogue record into the types and categories its extension matches and sets its
// TypeIndex and Categories; a record that matches none goes to "Uncategorized Files" /
// "Other Files".
void CategorizeCatalogue();

// The positions of "Uncategorized Files" in CategoryList and of its "Other Files" type (-1 when
// absent).
int32_t UncategorizedPosition();
int32_t OtherFilesPosition(const CategoryEntry& uncategorized);

// The extension of a file name from its last dot on, as written ("" when it has none).
std::string_view NameExtension(std::string_view name);
// The upper-cased extension of a file name from its last dot on ("" when it has none).
std::string UpperExtension(std::string_view name);

}  // namespace kestory
