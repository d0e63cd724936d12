// The .reg value store: types kept through the file, the text format, subkeys, tolerance of bad
// lines, and writes from two processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "support/recording_front_end.h"

namespace kestory::platform {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr char kKey[] = "HKEY_CURRENT_USER\\SOFTWARE\\Brelmont\\Kestory";
constexpr char kQueueKey[] = "HKEY_CURRENT_USER\\SOFTWARE\\Brelmont\\Kestory\\Queue";

class RegistryStoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string store_path = dir.File("Brelmont/Kestory.reg");
  RegistryStore store{store_path};
};

TEST_F(RegistryStoreTest, EveryTypeComesBackUnchanged) {
  RegValues values;
  values["plain"] = RegValue::Sz("D:\\restored \"files\" \xD0\x96");
  values["empty"] = RegValue::Sz("");
  values["lines"] = RegValue::Sz("first\r\nsecond\n");
  values["expand"] = RegValue::ExpandSz("%HOME%\\x");
  values["bytes"] = RegValue::Binary({0x00, 0xFF, 0x10});
  values["no bytes"] = RegValue::Binary({});
  std::vector<uint8_t> long_bytes(300);
  for (size_t i = 0; i < long_bytes.size(); ++i)
    long_bytes[i] = static_cast<uint8_t>(i);
  values["long"] = RegValue::Binary(long_bytes);
  values["zero"] = RegValue::Dword(0);
  values["max"] = RegValue::Dword(0xFFFFFFFF);
  ASSERT_TRUE(store.WriteValues(kKey, values));

  std::optional<RegValues> read = store.ReadKey(kKey);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, values);
}

TEST_F(RegistryStoreTest, WritesTheWindowsTextFormat) {
  RegValues values;
  values["kfs"] = RegValue::Dword(42);
  values["path"] = RegValue::Sz("C:\\a \"b\"");
  values["efsd"] = RegValue::ExpandSz("A");
  values["bin"] = RegValue::Binary({1, 2});
  ASSERT_TRUE(store.WriteValues(kKey, values));

  std::string text = ReadFileBytes(store_path);
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\SOFTWARE\\Brelmont\\Kestory]\n"), std::string::npos);
  EXPECT_NE(text.find("\"kfs\"=dword:0000002a\n"), std::string::npos);
  EXPECT_NE(text.find("\"path\"=\"C:\\\\a \\\"b\\\"\"\n"), std::string::npos);
  EXPECT_NE(text.find("\"efsd\"=hex(2):41,00,00,00\n"), std::string::npos);
  EXPECT_NE(text.find("\"bin\"=hex:01,02\n"), std::string::npos);
}

TEST_F(RegistryStoreTest, ReadsAFileAsTheRegistryEditorWritesIt) {
  std::filesystem::create_directories(dir.File("Brelmont"));
  WriteFileBytes(
      store_path,
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Brelmont\\Kestory]\r\n"
      "\"Tune\"=dword:00000003\r\n"
      "\"path\"=hex(2):43,00,3a,00,5c,00,52,00,65,00,73,00,74,00,6f,00,72,00,65,00,\\\r\n"
      "  64,00,00,00\r\n"
      "\"mask1\"=hex:FF,00\r\n"
      "@=\"default value\"\r\n");
  std::optional<RegValues> read = store.ReadKey(kKey);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ(read->at("tune"), RegValue::Dword(3));
  EXPECT_EQ(read->at("PATH"), RegValue::ExpandSz("C:\\Restored"));
  EXPECT_EQ(read->at("mask1"), RegValue::Binary({0xFF, 0x00}));
}

TEST_F(RegistryStoreTest, NamesAndKeysCompareWithoutCase) {
  ASSERT_TRUE(store.WriteValues(kKey, {{"KFS", RegValue::Dword(1)}}));
  ASSERT_TRUE(store.WriteValues("hkey_current_user\\software\\BRELMONT\\kestory",
                                {{"kfs", RegValue::Dword(0)}}));
  std::optional<RegValues> read = store.ReadKey(kKey);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->at("Kfs"), RegValue::Dword(0));
}

TEST_F(RegistryStoreTest, WritingKeepsTheKeysOtherValues) {
  ASSERT_TRUE(store.WriteValues(kKey, {{"a", RegValue::Dword(1)}, {"b", RegValue::Dword(2)}}));
  ASSERT_TRUE(store.WriteValues(kKey, {{"b", RegValue::Sz("two")}}));
  RegValues expected{{"a", RegValue::Dword(1)}, {"b", RegValue::Sz("two")}};
  EXPECT_EQ(store.ReadKey(kKey), expected);
}

TEST_F(RegistryStoreTest, SubkeysLiveInTheirOwnSections) {
  EXPECT_FALSE(store.ReadKey(kKey).has_value());
  ASSERT_TRUE(store.WriteValues(kQueueKey, {{"123_1", RegValue::Sz("/media/usb")}}));
  // The parent exists once a subkey does, as the registry creates the path.
  std::optional<RegValues> parent = store.ReadKey("\\" + std::string(kKey));
  ASSERT_TRUE(parent.has_value());
  EXPECT_TRUE(parent->empty());
  EXPECT_EQ(store.SubKeys(kKey), std::vector<std::string>{"Queue"});
  EXPECT_NE(ReadFileBytes(store_path).find("[" + std::string(kQueueKey) + "]"), std::string::npos);

  ASSERT_TRUE(store.DeleteValue(kQueueKey, "123_1"));
  EXPECT_EQ(store.ReadKey(kQueueKey), RegValues{});
  ASSERT_TRUE(store.WriteValues(kKey, {{"kfs", RegValue::Dword(1)}}));
  ASSERT_TRUE(store.DeleteKey(kKey));
  EXPECT_FALSE(store.ReadKey(kKey).has_value());
  EXPECT_FALSE(store.ReadKey(kQueueKey).has_value());
}

TEST_F(RegistryStoreTest, BadLinesAreSkippedAndTheRestRead) {
  std::filesystem::create_directories(dir.File("Brelmont"));
  WriteFileBytes(store_path,
                 "garbage before the header\n"
                 "\"orphan\"=dword:00000001\n"  // before any key: belongs nowhere
                 "Windows Registry Editor Version 5.00\n"
                 "[HKEY_CURRENT_USER\\SOFTWARE\\Brelmont\\Kestory]\n"
                 "\"good1\"=dword:00000001\n"
                 "\"bad1\"=dword:123456789\n"
                 "\"bad2\"=dword:zz\n"
                 "\"bad3\"=hex:0g,01\n"
                 "\"bad4\"=hex(2:41,00\n"
                 "\"bad5\"=\"unterminated\n"
                 "\"bad6\"=\"text\" trailing\n"
                 "\"bad7\"=hex(7):41,00,00,00,00,00\n"
                 "\"bad8\"\n"
                 "\"bad9\"=hex(4):01,02\n"
                 "\"unterminated name=dword:00000001\n"
                 "\"good2\"=\"two\"\n"
                 "[HKEY_CURRENT_USER\\SOFTWARE\\Brelmont\\Other\n"
                 "\"lost\"=dword:00000001\n"
                 "[-HKEY_CURRENT_USER\\SOFTWARE\\Brelmont\\Kestory]\n"
                 "\"deleted section\"=dword:00000001\n"
                 "\x01\x02\xFF\n"
                 "[HKEY_CURRENT_USER\\SOFTWARE\\Brelmont\\Kestory]\n"
                 "\"good3\"=hex(4):2a,00,00,00\n"
                 "\"good4\"=hex:01,\\\n");
  std::optional<RegValues> read = store.ReadKey(kKey);
  ASSERT_TRUE(read.has_value());
  RegValues expected{{"good1", RegValue::Dword(1)},
                     {"good2", RegValue::Sz("two")},
                     {"good3", RegValue::Dword(42)},
                     {"good4", RegValue::Binary({1})}};
  EXPECT_EQ(*read, expected);
  EXPECT_EQ(ParseRegText(ReadFileBytes(store_path)).size(), 1u);
}

TEST_F(RegistryStoreTest, TheFileIsPrivateAndNoTemporaryFileStays) {
  ASSERT_TRUE(store.WriteValues(kKey, {{"kfs", RegValue::Dword(1)}}));
  ASSERT_TRUE(store.WriteValues(kKey, {{"rts", RegValue::Dword(1)}}));
  struct stat info {};
  ASSERT_EQ(::stat(store_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(dir.File("Brelmont"))) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Kestory.reg", "Kestory.reg.lock"}));
}

TEST_F(RegistryStoreTest, AStoreThatCannotBeReadIsNotOverwritten) {
  std::filesystem::create_directories(store_path);  // a folder where the file should be
  EXPECT_FALSE(store.ReadKey(kKey).has_value());
  EXPECT_FALSE(store.WriteValues(kKey, {{"kfs", RegValue::Dword(1)}}));
  EXPECT_TRUE(std::filesystem::is_directory(store_path));
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceBothLand) {
  constexpr int kWritesPerProcess = 40;
  auto write_many = [&](const std::string& prefix) {
    RegistryStore own(store_path);
    for (int i = 0; i < kWritesPerProcess; ++i) {
      if (!own.WriteValues(kKey, {{prefix + std::to_string(i), RegValue::Dword(i)}}))
        return false;
    }
    return true;
  };
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0)
    _exit(write_many("child") ? 0 : 1);
  bool parent_ok = write_many("parent");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(parent_ok);

  std::optional<RegValues> read = store.ReadKey(kKey);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), 2u * kWritesPerProcess);
  for (int i = 0; i < kWritesPerProcess; ++i) {
    EXPECT_EQ(read->count("child" + std::to_string(i)), 1u) << i;
    EXPECT_EQ(read->count("parent" + std::to_string(i)), 1u) << i;
  }
}

TEST(RegTextTest, FormattedTextReadsBackAsTheSameKeys) {
  RegKeys keys;
  keys["HKEY_CURRENT_USER\\SOFTWARE\\Brelmont\\Kestory"]["a\\\"b"] = RegValue::Sz("x\\\"y");
  keys["HKEY_CURRENT_USER\\SOFTWARE\\Brelmont\\Kestory\\Queue"]["1_2"] = RegValue::Sz("/mnt/a");
  keys["HKEY_CURRENT_USER\\SOFTWARE\\Other"]["n"] = RegValue::ExpandSz("\xE2\x82\xAC");
  EXPECT_EQ(ParseRegText(FormatRegText(keys)), keys);
}

}  // namespace
}  // namespace kestory::platform
