// The Types tree: counted categories and types with their keys, images and order.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/categories.h"
#include "catalogue/types_tree.h"

namespace kestory {
namespace {

// "text{key,image,state,b}" per node with children in brackets; b marks a bold node.
std::string Shape(const TypesTreeNode& node) {
  // Example: key 0xFF02, image 1, state 0 and bold give "{FF02,1,0,b}". The buffer easily holds
  // four hex digits, two ints and ",b".
  char attributes[64];
  std::snprintf(attributes, sizeof attributes, "{%04X,%d,%d%s}", node.Key, node.ImageIndex,
                node.StateImageIndex, node.Bold ? ",b" : "");
  std::string text = node.Text + attributes;
  if (node.Children.empty())
    return text;
  text += "[";
  // Children are joined by single spaces inside brackets in their stored order, so the expected
  // string checks both nesting and sort order.
  for (size_t i = 0; i < node.Children.size(); ++i) {
    if (i > 0)
      text += " ";
    text += Shape(node.Children[i]);
  }
  return text + "]";
}

class TypesTreeTest : public ::testing::Test {
 protected:
  // Each test starts with an empty catalogue of entries.
  void SetUp() override { ResetCatalogue(); }
  void TearDown() override {
    // Reloads the built-in categories so that later tests do not see a test's own category
    // document.
    ResetCatalogue();
    LoadCategories();
  }
  static void Append(const std::string& name) {
    // Prepare hands out a record to fill and Commit adds it to the catalogue. Only the name is
    // set, so counting depends on the name alone.
    FileInfo& record = Catalogue.Prepare();
    record.Name = PoolName(name);
    Catalogue.Commit();
  }
};

TEST_F(TypesTreeTest, ShowsCountedNodesSortedWithTheirKeys) {
  // Groups: 0 Zulu, 1 alpha, 2 Mike, 3 Unused (no category), 4 Empty-count.
  LoadCategoriesFrom(R"(<filetypes>
    <group name="Zulu" imageindex="4"><file extension=".z"/></group>
    <group name="alpha" imageindex="9"><file extension=".a"/></group>
    <group name="Mike" imageindex="2"><file extension=".m"/></group>
    <group name="Unused" imageindex="5"><file extension=".u"/></group>
    <group name="Quiet" imageindex="6"><file extension=".q"/></group>
    <category name="Pictures"><group name="Zulu"/><group name="alpha"/><group name="Quiet"/>
    </category>
    <category name="Empty"><group name="Quiet"/></category>
    <category name="documents"><group name="Mike"/></category>
  </filetypes>)");
  // "2.Z" is counted with "1.z" (Zulu (2)). "6" with no extension and "7.none" with an unknown one
  // both become Other Files (2). "5.u" falls under Uncategorized Files. Quiet matches no file, so
  // the Empty category gets no node at all.
  for (const char* name : {"1.z", "2.Z", "3.a", "4.m", "5.u", "6", "7.none"})
    Append(name);

  // Keys come from the category's position: Pictures 0 gives FF00, documents 2 gives FF02, and
  // Uncategorized Files 3 gives FF03. Nodes are ordered by name ignoring case, so "documents"
  // comes before "Pictures" and "alpha" before "Zulu".
  TypesTreeNode root = BuildTypesTree();
  EXPECT_TRUE(root.Expanded);
  // Categories: 0 Pictures, 1 Empty, 2 documents, 3 Uncategorized Files. Type keys are the
  // group's position + 1; "Other Files" is 0xFFFF with image 65; a type's image is its index + 1.
  EXPECT_EQ(Shape(root),
            "My Computer{0000,0,1}["
            "documents (1){FF02,1,0,b}[Mike (1){0003,3,0}] "
            "Pictures (3){FF00,1,0,b}[alpha (1){0002,10,0} Zulu (2){0001,5,0}] "
            "Uncategorized Files (3){FF03,1,0,b}[Other Files (2){FFFF,65,0} Unused (1){0004,6,0}]"
            "]");
}

TEST_F(TypesTreeTest, EmptyCatalogueGivesOnlyTheRoot) {
  // SetUp only empties the catalogue, so the categories are loaded here before building the tree.
  LoadCategories();
  TypesTreeNode root = BuildTypesTree();
  // With no entries the root has no children, and Shape prints no brackets.
  EXPECT_EQ(Shape(root), "My Computer{0000,0,1}");
}

TEST_F(TypesTreeTest, BuiltInDocumentPutsHtmlUnderUncategorizedAndWorksSheetsInTwoTypes) {
  LoadCategories();
  Append("page.htm");
  Append("sheet.wks");
  // Documents (2) is the sum of its two types' counts, although only one .wks entry was added.
  TypesTreeNode root = BuildTypesTree();
  ASSERT_EQ(root.Children.size(), 2u);
  EXPECT_EQ(root.Children[0].Text, "Documents (2)");
  ASSERT_EQ(root.Children[0].Children.size(), 2u);
  EXPECT_EQ(root.Children[0].Children[0].Text, "Lotus 123 (1)");
  EXPECT_EQ(root.Children[0].Children[1].Text, "MS Works 4 Database (1)");
  EXPECT_EQ(root.Children[1].Text, "Uncategorized Files (1)");
  ASSERT_EQ(root.Children[1].Children.size(), 1u);
  EXPECT_EQ(root.Children[1].Children[0].Text, "HTML Documents (1)");
  EXPECT_EQ(root.Children[1].Children[0].ImageIndex, 32);
}

// Category keys start at 0xFF00 and rise with the category's position, so position 240 would give
// 0xFFF0.
TEST_F(TypesTreeTest, OnlyCategoriesWithinTheKeyRangeGetNodes) {
  // 241 categories share one group: the last one's key would be 0xFFF0, a type key.
  std::string document =
      "<filetypes><group name=\"G\" imageindex=\"1\"><file extension=\".g\"/>"
      "</group>";
  for (int i = 0; i < 241; ++i)
    document += "<category name=\"C" + std::to_string(i) + "\"><group name=\"G\"/></category>";
  document += "</filetypes>";
  LoadCategoriesFrom(document);
  Append("x.g");

  TypesTreeNode root = BuildTypesTree();
  // Only positions 0 to 239 get nodes, although all 241 categories hold the one entry.
  ASSERT_EQ(root.Children.size(), 240u);
  for (const TypesTreeNode& category : root.Children) {
    EXPECT_TRUE(IsCategoryKey(category.Key)) << category.Text;
    EXPECT_NE(category.Text, "C240 (1)");
  }
}

}  // namespace
}  // namespace kestory
