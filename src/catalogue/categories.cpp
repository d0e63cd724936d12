// File types and categories from the category document, and the categorisation pass.
//
// The document's root "filetypes" holds "group" elements (a name, an "imageindex" and "file"
// children with an "extension" each) and "category" elements (a name and "group" children that
// name groups). Element names are compared without regard to case. Groups are collected first
// from every "group" element anywhere in the document (a category's group references included,
// which adds an empty group for a name that nothing defines); then the categories take their
// types from the groups they name. Groups no category names become types of
// "Uncategorized Files", which always ends with the catch-all type "Other Files".
#include "catalogue/categories.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <utility>

#include <pugixml.hpp>

#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "catalogue/category_document.h"
#include "catalogue/scan_session.h"

namespace kestory {

std::vector<FileTypeGroup> GroupList;
std::vector<CategoryEntry> CategoryList;

namespace {

// Records between two rounds of pending window messages during categorisation.
constexpr int32_t kRecordsPerMessageRound = 65536;
// Categories is a set of 256 bits.
constexpr size_t kCategoryBits = 256;

char UpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Element names match without regard to (ASCII) case.
bool IsElement(const pugi::xml_node& node, std::string_view name) {
  if (node.type() != pugi::node_element)
    return false;
  std::string_view element(node.name());
  return element.size() == name.size() &&
         std::equal(element.begin(), element.end(), name.begin(),
                    [](char a, char b) { return UpperChar(a) == UpperChar(b); });
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), UpperChar);
  return upper;
}

// The whole value as a decimal integer, -1 when it is not one.
int32_t ImageIndexValue(const char* text) {
  std::string_view value(text);
  int32_t number = -1;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size())
    return -1;
  return number;
}

// Visits every element below root in document order. visit returns whether to walk into the
// element's children.
template <typename Visit>
void WalkElements(const pugi::xml_node& root, Visit visit) {
  pugi::xml_node node = root.first_child();
  while (node) {
    bool walk_into = node.type() == pugi::node_element && visit(node);
    if (walk_into && node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node != root && !node.next_sibling())
      node = node.parent();
    if (node == root)
      break;
    node = node.next_sibling();
  }
}

FileTypeGroup& FindOrAppendGroup(const std::string& name) {
  for (FileTypeGroup& group : GroupList) {
    if (group.Name == name)
      return group;
  }
  GroupList.push_back(FileTypeGroup{name, {}, 0});
  return GroupList.back();
}

CategoryEntry& FindOrAppendCategory(const std::string& name) {
  for (CategoryEntry& category : CategoryList) {
    if (category.Name == name)
      return category;
  }
  CategoryList.push_back(CategoryEntry{name, {}});
  return CategoryList.back();
}

int32_t GroupPosition(const std::string& name) {
  for (size_t i = 0; i < GroupList.size(); ++i) {
    if (GroupList[i].Name == name)
      return static_cast<int32_t>(i);
  }
  return -1;
}

bool HasType(const CategoryEntry& category, const std::string& name) {
  return std::any_of(category.Info.Types.begin(), category.Info.Types.end(),
                     [&](const TypeEntry& type) { return type.Name == name; });
}

// The type a category gets for a group name; marks the group as used.
TypeEntry TypeForGroup(const std::string& name, std::vector<bool>& group_used) {
  TypeEntry type;
  type.Name = name;
  type.GroupIndex = GroupPosition(name);
  if (type.GroupIndex < 0)
    return type;
  const FileTypeGroup& group = GroupList[type.GroupIndex];
  for (const std::string& extension : group.Extensions)
    type.ExtensionText += extension + ",";
  if (group.Extensions.empty())
    type.ExtensionText = ",";
  type.ImageIndex = group.Extensions.empty() ? kGenericTypeImage : group.ImageIndex;
  group_used[type.GroupIndex] = true;
  return type;
}

void ReadGroup(const pugi::xml_node& element) {
  pugi::xml_attribute name = element.attribute("name");
  FileTypeGroup& group = FindOrAppendGroup(name ? name.value() : UiText(text::kOtherFiles));
  for (pugi::xml_node child : element.children()) {
    if (!IsElement(child, "file"))
      continue;
    pugi::xml_attribute extension = child.attribute("extension");
    if (!extension)
      continue;
    std::string upper = Upper(extension.value());
    if (std::find(group.Extensions.begin(), group.Extensions.end(), upper) ==
        group.Extensions.end())
      group.Extensions.push_back(std::move(upper));
  }
  pugi::xml_attribute image_index = element.attribute("imageindex");
  if (!group.Extensions.empty() && image_index)
    group.ImageIndex = ImageIndexValue(image_index.value());
}

void ReadCategory(const pugi::xml_node& element, std::vector<bool>& group_used) {
  pugi::xml_attribute name = element.attribute("name");
  CategoryEntry& category =
      FindOrAppendCategory(name ? name.value() : UiText(text::kUncategorizedFiles));
  for (pugi::xml_node child : element.children()) {
    if (!IsElement(child, "group"))
      continue;
    pugi::xml_attribute group_name = child.attribute("name");
    if (!group_name || HasType(category, group_name.value()))
      continue;
    category.Info.Types.push_back(TypeForGroup(group_name.value(), group_used));
  }
}

// The (category, type) positions whose extension text holds ext followed by a comma, in
// category and type order.
using TypeMatches = std::vector<std::pair<size_t, size_t>>;
TypeMatches MatchingTypes(const std::string& extension) {
  TypeMatches matches;
  std::string needle = extension + ",";
  for (size_t c = 0; c < CategoryList.size(); ++c) {
    const std::vector<TypeEntry>& types = CategoryList[c].Info.Types;
    for (size_t t = 0; t < types.size(); ++t) {
      if (types[t].ExtensionText.find(needle) != std::string::npos)
        matches.emplace_back(c, t);
    }
  }
  return matches;
}

void AddCategory(FileInfo& record, size_t position) {
  if (position < kCategoryBits)
    record.Categories[position / 8] |= static_cast<uint8_t>(1u << (position % 8));
}

}  // namespace

void LoadCategoriesFrom(std::string_view document) {
  GroupList.clear();
  CategoryList.clear();
  pugi::xml_document xml;
  if (!xml.load_buffer(document.data(), document.size()))
    return;

  WalkElements(xml, [](const pugi::xml_node& element) {
    if (!IsElement(element, "group"))
      return true;
    ReadGroup(element);
    return false;
  });

  std::vector<bool> group_used(GroupList.size(), false);
  WalkElements(xml, [&](const pugi::xml_node& element) {
    if (!IsElement(element, "category"))
      return true;
    ReadCategory(element, group_used);
    return false;
  });

  CategoryEntry& uncategorized = FindOrAppendCategory(UiText(text::kUncategorizedFiles));
  for (size_t i = 0; i < GroupList.size(); ++i) {
    if (!group_used[i])
      uncategorized.Info.Types.push_back(TypeForGroup(GroupList[i].Name, group_used));
  }
  std::string other_files = UiText(text::kOtherFiles);
  if (!HasType(uncategorized, other_files)) {
    TypeEntry other;
    other.Name = other_files;
    other.GroupIndex = kOtherFilesGroupIndex;
    other.ImageIndex = kGenericTypeImage;
    other.ExtensionText = ",";
    uncategorized.Info.Types.push_back(std::move(other));
  }
}

void LoadCategories() {
  LoadCategoriesFrom(CategoryDocumentText());
}

int32_t UncategorizedPosition() {
  std::string name = UiText(text::kUncategorizedFiles);
  for (size_t i = 0; i < CategoryList.size(); ++i) {
    if (CategoryList[i].Name == name)
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t OtherFilesPosition(const CategoryEntry& uncategorized) {
  std::string name = UiText(text::kOtherFiles);
  const std::vector<TypeEntry>& types = uncategorized.Info.Types;
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i].Name == name)
      return static_cast<int32_t>(i);
  }
  return -1;
}

std::string_view NameExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string UpperExtension(std::string_view name) {
  return Upper(NameExtension(name));
}

void CategorizeCatalogue() {
  for (CategoryEntry& category : CategoryList) {
    category.Info.FileCount = 0;
    for (TypeEntry& type : category.Info.Types)
      type.FileCount = 0;
  }
  int32_t uncategorized = UncategorizedPosition();
  int32_t other_files = uncategorized < 0 ? -1 : OtherFilesPosition(CategoryList[uncategorized]);

  // Few distinct extensions occur, so each one is looked up in the extension texts once.
  std::unordered_map<std::string, TypeMatches> matches_of;
  FrontEnd* front_end = CurrentFrontEnd();
  for (int32_t position = 0; position < CatalogueCount; ++position) {
    if (front_end != nullptr && position > 0 && position % kRecordsPerMessageRound == 0)
      front_end->ProcessMessages();
    FileInfo& record = Catalogue[position];
    record.Categories.fill(0);
    std::string extension = UpperExtension(record.Name.view());
    bool unmatched = true;
    if (!extension.empty()) {
      auto found = matches_of.find(extension);
      if (found == matches_of.end())
        found = matches_of.emplace(extension, MatchingTypes(extension)).first;
      for (const auto& [c, t] : found->second) {
        TypeEntry& type = CategoryList[c].Info.Types[t];
        ++type.FileCount;
        ++CategoryList[c].Info.FileCount;
        AddCategory(record, c);
        record.TypeIndex = static_cast<uint16_t>(type.GroupIndex + 1);
        unmatched = false;
      }
    }
    if (!unmatched)
      continue;
    if (uncategorized >= 0) {
      CategoryEntry& category = CategoryList[uncategorized];
      ++category.Info.FileCount;
      if (other_files >= 0)
        ++category.Info.Types[other_files].FileCount;
      AddCategory(record, static_cast<size_t>(uncategorized));
    }
    record.TypeIndex = kNoTypeIndex;
  }
}

}  // namespace kestory
