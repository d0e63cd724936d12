// The Types tree as data: the categories and file types that received records, with counts, for
// a front end to render. Each node's key selects what the file list shows (see show_files.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestory {

// Node keys: 0 every record; CategoryKeyBase + a category's position (0xFF00..0xFFEF) the records
// of that category; any other key the records whose TypeIndex equals it.
constexpr uint16_t kAllRecordsKey = 0;
constexpr uint16_t CategoryKeyBase = 0xFF00;
constexpr uint16_t kLastCategoryKey = 0xFFEF;

// Images of the types image list: the root, a category, and a type at its ImageIndex + 1.
constexpr int kTypesRootImage = 0;
constexpr int kCategoryImage = 1;
// State images of the nodes.
constexpr int kTypesRootStateImage = 1;
constexpr int kTypesNodeStateImage = 0;

struct TypesTreeNode {
  std::string Text;  // "My Computer", or the name followed by " (count)"
  uint16_t Key = kAllRecordsKey;
  int ImageIndex = kTypesRootImage;  // also the selected image
  int StateImageIndex = kTypesNodeStateImage;
  bool Bold = false;                    // category nodes
  bool Expanded = false;                // the root is shown expanded one level
  std::vector<TypesTreeNode> Children;  // sorted by Text
};

// Categorises the catalogue (CategorizeCatalogue) and returns the tree: the root "My Computer",
// below it every category with records, below each its types with records; every level sorted
// alphabetically by text.
TypesTreeNode BuildTypesTree();

// True when a key selects a category rather than a type.
bool IsCategoryKey(uint16_t key);

}  // namespace kestory
