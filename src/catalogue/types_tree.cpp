// The Types tree built from the category counts of the last categorisation.
#include "catalogue/types_tree.h"

#include <algorithm>

#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/categories.h"

namespace kestory {

namespace {

std::string CountedText(const std::string& name, int32_t count) {
  return name + " (" + std::to_string(count) + ")";
}

// The text with ASCII letters in lower case.
std::string Folded(const std::string& text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// Alphabetic order as a tree control sorts: letters without regard to case, then byte order.
bool TextBefore(const TypesTreeNode& a, const TypesTreeNode& b) {
  std::string folded_a = Folded(a.Text);
  std::string folded_b = Folded(b.Text);
  if (folded_a != folded_b)
    return folded_a < folded_b;
  return a.Text < b.Text;
}

void SortByText(TypesTreeNode& node) {
  std::stable_sort(node.Children.begin(), node.Children.end(), TextBefore);
  for (TypesTreeNode& child : node.Children)
    SortByText(child);
}

}  // namespace

bool IsCategoryKey(uint16_t key) {
  return key >= CategoryKeyBase && key <= kLastCategoryKey;
}

TypesTreeNode BuildTypesTree() {
  CategorizeCatalogue();

  TypesTreeNode root;
  root.Text = UiText(text::kMyComputer);
  root.Key = kAllRecordsKey;
  root.ImageIndex = kTypesRootImage;
  root.StateImageIndex = kTypesRootStateImage;
  root.Expanded = true;

  // Only the first 240 categories can have a key of their own; a later one would collide with
  // the type keys above 0xFFEF, so it is not shown.
  size_t keyed_categories =
      std::min<size_t>(CategoryList.size(), kLastCategoryKey - CategoryKeyBase + 1);
  for (size_t position = 0; position < keyed_categories; ++position) {
    const CategoryEntry& category = CategoryList[position];
    if (category.Info.FileCount <= 0)
      continue;
    TypesTreeNode category_node;
    category_node.Text = CountedText(category.Name, category.Info.FileCount);
    category_node.Key = static_cast<uint16_t>(CategoryKeyBase + position);
    category_node.ImageIndex = kCategoryImage;
    category_node.Bold = true;
    for (const TypeEntry& type : category.Info.Types) {
      if (type.FileCount <= 0)
        continue;
      TypesTreeNode type_node;
      type_node.Text = CountedText(type.Name, type.FileCount);
      type_node.Key = static_cast<uint16_t>(type.GroupIndex + 1);
      type_node.ImageIndex = type.ImageIndex + 1;
      category_node.Children.push_back(std::move(type_node));
    }
    root.Children.push_back(std::move(category_node));
  }
  SortByText(root);
  return root;
}

}  // namespace kestory
