// File-type groups and categories read from the category document, and the categorisation of
// catalogue records by extension.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/res_builder.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "catalogue/categories.h"
#include "catalogue/category_document.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

// Returns -1 for a name not in GroupList.
int32_t GroupPositionOf(const std::string& name) {
  for (size_t i = 0; i < GroupList.size(); ++i) {
    if (GroupList[i].Name == name)
      return static_cast<int32_t>(i);
  }
  return -1;
}

// Returns a pointer into CategoryList, which stays usable only until the next LoadCategories.
const CategoryEntry* FindCategory(const std::string& name) {
  for (const CategoryEntry& category : CategoryList) {
    if (category.Name == name)
      return &category;
  }
  return nullptr;
}

// Returns nullptr if the category or the type within it does not exist.
const TypeEntry* FindType(const std::string& category, const std::string& type) {
  const CategoryEntry* entry = FindCategory(category);
  if (entry == nullptr)
    return nullptr;
  for (const TypeEntry& t : entry->Info.Types) {
    if (t.Name == type)
      return &t;
  }
  return nullptr;
}

// The names of the categories whose bit is set in a record.
std::vector<std::string> CategoryNames(const FileInfo& record) {
  std::vector<std::string> names;
  // Categories is a bitset in bytes: category i is bit i % 8 of byte i / 8, e.g. category 10 is
  // bit 2 of byte 1; at most 256 categories are read.
  for (size_t i = 0; i < CategoryList.size() && i < 256; ++i) {
    if ((record.Categories[i / 8] >> (i % 8)) & 1u)
      names.push_back(CategoryList[i].Name);
  }
  return names;
}

class CategoriesTest : public ::testing::Test {
 protected:
  // Starts every test with an empty catalogue.
  void SetUp() override { ResetCatalogue(); }
  void TearDown() override {
    ResetCatalogue();
    // Reloads the built-in document so that a test that loaded its own document leaves no custom
    // lists behind.
    LoadCategories();
  }

  // The stale TypeIndex and all-set category bits make the tests prove that categorising
  // overwrites both, not that it only adds bits.
  static FileInfo& Append(const std::string& name) {
    FileInfo& record = Catalogue.Prepare();
    record.Name = PoolName(name);
    record.TypeIndex = 1234;  // stale values from an earlier pass
    record.Categories.fill(0xFF);
    Catalogue.Commit();
    return record;
  }
};

TEST_F(CategoriesTest, BuiltInDocumentDefinesTheFiveCategoriesAndTheirGroups) {
  LoadCategories();
  std::vector<std::string> names;
  for (const CategoryEntry& category : CategoryList)
    names.push_back(category.Name);
  // The expected list has six names, the last being the catch-all category.
  EXPECT_EQ(names, (std::vector<std::string>{"Archives", "Documents", "Movies and Videos",
                                             "Photos and Images", "Music and Audio",
                                             "Uncategorized Files"}));

  // Image indexes 1..75 with 65 left free, one per defined group.
  std::set<int32_t> images;
  for (const FileTypeGroup& group : GroupList) {
    // Groups without extensions are skipped because they take no image index.
    if (group.Extensions.empty())
      continue;
    // insert returns false for an index seen before, so each group must have its own image.
    EXPECT_TRUE(images.insert(group.ImageIndex).second) << group.Name;
    for (const std::string& extension : group.Extensions) {
      ASSERT_FALSE(extension.empty());
      EXPECT_EQ(extension[0], '.') << group.Name;
      // Stored extensions are upper-cased and start with a dot.
      for (char c : extension)
        EXPECT_FALSE(c >= 'a' && c <= 'z') << extension;
    }
  }
  std::set<int32_t> expected;
  // The expected set is 1..75 without 65, i.e. 74 indexes.
  for (int32_t i = 1; i <= 75; ++i) {
    if (i != 65)
      expected.insert(i);
  }
  EXPECT_EQ(images, expected);

  const TypeEntry* jpeg = FindType("Photos and Images", "JPEG Standard Graphics");
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->GroupIndex, GroupPositionOf("JPEG Standard Graphics"));
  // ExtensionText joins the extensions with a comma after each one, so the list starts
  // ".JPG,.JPEG," and ends in a comma.
  EXPECT_EQ(jpeg->ExtensionText.substr(0, 11), ".JPG,.JPEG,");
  EXPECT_EQ(jpeg->ExtensionText.back(), ',');

  // The catch-all type closes "Uncategorized Files".
  const CategoryEntry* uncategorized = FindCategory("Uncategorized Files");
  ASSERT_NE(uncategorized, nullptr);
  // The catch-all type is the last type of that category.
  const TypeEntry& other = uncategorized->Info.Types.back();
  EXPECT_EQ(other.Name, "Other Files");
  EXPECT_EQ(other.GroupIndex, kOtherFilesGroupIndex);
  EXPECT_EQ(other.ImageIndex, kGenericTypeImage);
  // A type with no extensions has the text ",", which matches no extension.
  EXPECT_EQ(other.ExtensionText, ",");
}

TEST_F(CategoriesTest, MisnamedGroupReferenceNeverCountsAndTheRealGroupIsUncategorized) {
  LoadCategories();
  // The Documents category names "HTML Document"; the group is called "HTML Documents".
  const TypeEntry* misnamed = FindType("Documents", "HTML Document");
  ASSERT_NE(misnamed, nullptr);
  // A reference to a group that does not exist gives a type with the generic image and no
  // extensions, so it never counts a file.
  EXPECT_EQ(misnamed->ImageIndex, kGenericTypeImage);
  EXPECT_EQ(misnamed->ExtensionText, ",");
  // The real group is referenced by no category, so it lands among the uncategorized types.
  const TypeEntry* real = FindType("Uncategorized Files", "HTML Documents");
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->GroupIndex, GroupPositionOf("HTML Documents"));
  EXPECT_EQ(FindType("Documents", "HTML Documents"), nullptr);
}

// Categorisation of single names against the built-in document.
TEST_F(CategoriesTest, RecordsAreCategorisedByTheirUpperCasedExtension) {
  LoadCategories();
  struct Case {
    const char* name;
    std::vector<std::string> categories;
    // The expected TypeIndex is the group's position in GroupList plus one.
    const char* type;  // group whose position + 1 is the TypeIndex; nullptr: 0xFFFF
  };
  // The extension is taken from the last dot: "my.photo.png" is PNG, "backup.tar.gz" is Gzip,
  // ".jpg" alone still matches, and "trailing." or a name without a dot has no extension.
  const std::vector<Case> cases = {
      {"holiday.jpeg", {"Photos and Images"}, "JPEG Standard Graphics"},
      {"HOLIDAY.JpG", {"Photos and Images"}, "JPEG Standard Graphics"},
      {".jpg", {"Photos and Images"}, "JPEG Standard Graphics"},
      {"my.photo.png", {"Photos and Images"}, "Portable Network Graphics"},
      {"backup.tar.gz", {"Archives"}, "Gzip Archive"},
      {"report.DOCX", {"Documents"}, "MS Word Document"},
      {"song.mp3", {"Music and Audio"}, "MP3 Audio"},
      {"clip.MKV", {"Movies and Videos"}, "Matroska Video"},
      {"README", {"Uncategorized Files"}, nullptr},
      {"trailing.", {"Uncategorized Files"}, nullptr},
      {"data.xyz123", {"Uncategorized Files"}, nullptr},
      // ".PEG," occurs in no list: ".JPEG," has a J before "PEG".
      {"odd.peg", {"Uncategorized Files"}, nullptr},
      // The real HTML group is used by no category.
      {"index.html", {"Uncategorized Files"}, "HTML Documents"},
      // ".WKS" is listed by two groups of Documents: the later one sets TypeIndex.
      {"budget.wks", {"Documents"}, "MS Works 4 Database"},
      {"", {"Uncategorized Files"}, nullptr},
  };
  for (const Case& c : cases) {
    // One record per case, so the reference returned by Append is the only record categorised.
    ResetCatalogue();
    FileInfo& record = Append(c.name);
    CategorizeCatalogue();
    EXPECT_EQ(CategoryNames(record), c.categories) << c.name;
    // With no group, the expected TypeIndex is kNoTypeIndex.
    uint16_t type_index =
        c.type == nullptr ? kNoTypeIndex : static_cast<uint16_t>(GroupPositionOf(c.type) + 1);
    EXPECT_EQ(record.TypeIndex, type_index) << c.name;
  }
}

TEST_F(CategoriesTest, CountsAreRecountedOnEveryPass) {
  LoadCategories();
  for (const char* name : {"a.jpg", "b.JPEG", "c.wks", "d", "e.html", "f.unknown"})
    Append(name);
  CategorizeCatalogue();
  // Without the reset on each pass every count would be doubled, e.g. JPEG would read 4.
  CategorizeCatalogue();  // a second pass starts from zero

  // "a.jpg" and "b.JPEG" both fall in the JPEG group, whatever their case.
  EXPECT_EQ(FindType("Photos and Images", "JPEG Standard Graphics")->FileCount, 2);
  EXPECT_EQ(FindCategory("Photos and Images")->Info.FileCount, 2);
  // One .wks record counts in both of its types, and once per type in the category.
  EXPECT_EQ(FindType("Documents", "Lotus 123")->FileCount, 1);
  EXPECT_EQ(FindType("Documents", "MS Works 4 Database")->FileCount, 1);
  EXPECT_EQ(FindCategory("Documents")->Info.FileCount, 2);
  EXPECT_EQ(FindType("Documents", "HTML Document")->FileCount, 0);
  EXPECT_EQ(FindType("Uncategorized Files", "HTML Documents")->FileCount, 1);
  EXPECT_EQ(FindType("Uncategorized Files", "Other Files")->FileCount, 2);
  // Three records fall here: "e.html" in HTML Documents, and "d" and "f.unknown" in Other Files.
  EXPECT_EQ(FindCategory("Uncategorized Files")->Info.FileCount, 3);
  EXPECT_EQ(FindCategory("Archives")->Info.FileCount, 0);
}

// Worked through the document: both Alpha definitions merge into one group with .AA (".aa" and
// ".AA" are one), .AB and .AC, and a file without an extension adds nothing; a group inside
// another element is still read; the category's second Alpha reference and its nameless reference
// add no type.
TEST_F(CategoriesTest, DocumentRulesForGroupsAndCategories) {
  // Element names in any case; duplicate extensions and type names are dropped; a nameless group
  // is "Other Files" and a nameless category "Uncategorized Files".
  LoadCategoriesFrom(R"(<?xml version="1.0"?>
<FileTypes>
  <GROUP name="Alpha" imageindex="7"><File extension=".aa"/><file extension=".AA"/>
    <file extension=".ab"/><file/></GROUP>
  <group name="Bad index" imageindex="x7"><file extension=".bi"/></group>
  <group name="Empty" imageindex="9"></group>
  <group name="Alpha" imageindex="12"><file extension=".ac"/></group>
  <group imageindex="20"><file extension=".nn"/></group>
  <section><group name="Nested" imageindex="30"><file extension=".ne"/></group></section>
  <Category name="First"><Group name="Alpha"/><group name="Alpha"/><group name="Empty"/>
    <group name="Missing"/><group/></Category>
  <category><group name="Bad index"/></category>
</FileTypes>)");

  ASSERT_EQ(GroupList.size(), 6u);  // "Missing" is added by the category's reference
  EXPECT_EQ(GroupList[0].Name, "Alpha");
  EXPECT_EQ(GroupList[0].Extensions, (std::vector<std::string>{".AA", ".AB", ".AC"}));
  EXPECT_EQ(GroupList[0].ImageIndex, 12);  // the later definition's index
  // An image index that is not a number, "x7", gives -1.
  EXPECT_EQ(GroupList[1].ImageIndex, -1);
  // Although "Empty" declares index 9, a group without extensions keeps 0.
  EXPECT_EQ(GroupList[2].ImageIndex, 0);  // no extensions: the index is not taken
  EXPECT_EQ(GroupList[3].Name, "Other Files");
  EXPECT_EQ(GroupList[4].Name, "Nested");
  EXPECT_EQ(GroupList[5].Name, "Missing");
  EXPECT_TRUE(GroupList[5].Extensions.empty());

  ASSERT_EQ(CategoryList.size(), 2u);
  const std::vector<TypeEntry>& first = CategoryList[0].Info.Types;
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].Name, "Alpha");
  EXPECT_EQ(first[0].GroupIndex, 0);
  EXPECT_EQ(first[0].ImageIndex, 12);
  EXPECT_EQ(first[0].ExtensionText, ".AA,.AB,.AC,");
  EXPECT_EQ(first[1].Name, "Empty");
  // The Empty type has no extensions, so it shows the generic image.
  EXPECT_EQ(first[1].ImageIndex, kGenericTypeImage);
  EXPECT_EQ(first[1].ExtensionText, ",");
  EXPECT_EQ(first[2].Name, "Missing");

  // The nameless category is "Uncategorized Files": it gets the unused groups and, because the
  // nameless group is already called "Other Files", no second catch-all.
  EXPECT_EQ(CategoryList[1].Name, "Uncategorized Files");
  std::vector<std::string> types;
  for (const TypeEntry& type : CategoryList[1].Info.Types)
    types.push_back(type.Name);
  // "Bad index" comes first because the category names it; the groups no category used follow in
  // GroupList order.
  EXPECT_EQ(types, (std::vector<std::string>{"Bad index", "Other Files", "Nested"}));
  // The catch-all is the nameless group itself, at position 3.
  EXPECT_EQ(CategoryList[1].Info.Types[1].GroupIndex, 3);
}

TEST_F(CategoriesTest, MalformedDocumentLeavesEveryRecordUnmatched) {
  // The group element is never closed, so the whole document is rejected and not even the
  // catch-all category exists.
  LoadCategoriesFrom("<filetypes><group name=\"A\"><file extension=\".a\"/></filetypes>");
  EXPECT_TRUE(GroupList.empty());
  EXPECT_TRUE(CategoryList.empty());

  FileInfo& record = Append("x.a");
  CategorizeCatalogue();
  EXPECT_EQ(record.TypeIndex, kNoTypeIndex);
  EXPECT_TRUE(CategoryNames(record).empty());
  // Every stale bit from Append is cleared, not just left unset.
  for (uint8_t byte : record.Categories)
    EXPECT_EQ(byte, 0);
}

TEST_F(CategoriesTest, DocumentWithoutCategoriesStillHasTheCatchAll) {
  // An empty but valid document still yields the catch-all category with its one catch-all type.
  LoadCategoriesFrom("<filetypes/>");
  ASSERT_EQ(CategoryList.size(), 1u);
  EXPECT_EQ(CategoryList[0].Name, "Uncategorized Files");
  ASSERT_EQ(CategoryList[0].Info.Types.size(), 1u);
  EXPECT_EQ(CategoryList[0].Info.Types[0].Name, "Other Files");

  FileInfo& record = Append("x.jpg");
  CategorizeCatalogue();
  EXPECT_EQ(record.TypeIndex, kNoTypeIndex);
  EXPECT_EQ(CategoryNames(record), std::vector<std::string>{"Uncategorized Files"});
  // The record counts in the catch-all type even though its TypeIndex names no group.
  EXPECT_EQ(CategoryList[0].Info.Types[0].FileCount, 1);
}

TEST(CategoryDocument, LanguageFileReplacesTheBuiltInDocument) {
  testing::TempDir dir;
  const std::string replacement =
      "<filetypes><group name=\"Bilder\" imageindex=\"1\"><file extension=\".jpg\"/></group>"
      "<category name=\"Fotos\"><group name=\"Bilder\"/></category></filetypes>";
  testing::ResBuilder with_document;
  // The category document is stored as raw bytes under its resource id; the second file holds only
  // another resource.
  with_document.AddRawData(kCategoryDocumentResource,
                           std::vector<uint8_t>(replacement.begin(), replacement.end()));
  testing::ResBuilder without_document;
  without_document.AddRawData(280, {1, 2, 3});

  testing::WriteFileBytes(dir.File("with.res"), with_document.ByteString());
  ASSERT_TRUE(OpenLanguageFile(dir.File("with.res")));
  LoadCategories();
  ASSERT_EQ(CategoryList.size(), 2u);
  EXPECT_EQ(CategoryList[0].Name, "Fotos");
  // Extensions from the language file are upper-cased too.
  EXPECT_EQ(CategoryList[0].Info.Types[0].ExtensionText, ".JPG,");

  testing::WriteFileBytes(dir.File("without.res"), without_document.ByteString());
  ASSERT_TRUE(OpenLanguageFile(dir.File("without.res")));
  // A language file without the document falls back to the built-in text.
  EXPECT_EQ(CategoryDocumentText(), std::string(BuiltInCategoryDocument()));

  // Closing the language file lets LoadCategories read the built-in document again, whose first
  // category is Archives.
  CloseLanguageFile();
  LoadCategories();
  EXPECT_EQ(CategoryList[0].Name, "Archives");
}

}  // namespace
}  // namespace kestory
