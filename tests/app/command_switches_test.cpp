// The start-up switches: "RS" with a language file and "/A".
#include <gtest/gtest.h>

#include <filesystem>

#include "app/builtin_texts.h"
#include "app/command_switches.h"
#include "app/res_builder.h"
#include "app/settings.h"
#include "app/texts.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

TEST(CommandSwitchesTest, SwitchesAreReadAsTheStartUpReadsThem) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::vector<std::string> arguments;
    std::string language_file;
    bool admin_mode;
  };
  const Case cases[] = {
      {{}, "", false},
      {{"/A"}, "", true},
      {{"-admin"}, "", true},
      {{"/rs", "/opt/de.res"}, "/opt/de.res", false},
      {{"-Rs", "de.res", "/a"}, cwd + "/de.res", true},
      {{"-RS"}, "", false},                          // no file name follows
      {{"-f", "/archive/photos", "/B"}, "", false},  // a folder value is not a switch
      {{"--image", "/a/disk.img"}, "", false},
      {{"/archive/photos"}, "", false},  // a path, not a switch
      {{"A", "-x"}, "", false},
  };
  for (const Case& c : cases) {
    CommandSwitches switches = ReadCommandSwitches(c.arguments);
    std::string joined;
    for (const auto& argument : c.arguments)
      joined += argument + " ";
    EXPECT_EQ(switches.language_file, c.language_file) << joined;
    EXPECT_EQ(switches.admin_mode, c.admin_mode) << joined;
  }
}

TEST(CommandSwitchesTest, ApplyingThemOpensAnExistingLanguageFileAndSetsAdminMode) {
  testing::TempDir dir;
  testing::ResBuilder res;
  res.AddTexts({{10010, u"Arbeitsplatz"}});
  testing::WriteFileBytes(dir.File("de.res"), res.ByteString());

  Settings.AdminMode = false;
  std::string missing = dir.File("missing.res");
  const char* no_file[] = {"kestory", "-RS", missing.c_str()};
  ApplyCommandSwitches(3, no_file);
  EXPECT_FALSE(LanguageFileOpen());
  EXPECT_EQ(RawText(10010), BuiltinText(10010));

  std::string present = dir.File("de.res");
  const char* with_file[] = {"kestory", "/A", "-RS", present.c_str()};
  CommandSwitches switches = ApplyCommandSwitches(4, with_file);
  EXPECT_EQ(switches.language_file, present);
  EXPECT_TRUE(Settings.AdminMode);
  EXPECT_EQ(RawText(10010), "Arbeitsplatz");

  CloseLanguageFile();
  Settings = TProgramSettings{};
}

}  // namespace
}  // namespace kestory
