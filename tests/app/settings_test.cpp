// The settings record against its store: first-run and missing-value defaults, the type rules,
// the destination fallback, and what SaveSettings writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/res_builder.h"
#include "app/settings.h"
#include "app/texts.h"
#include "smart/smart_type_masks.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

using platform::RegistryStore;
using platform::RegType;
using platform::RegValue;
using platform::RegValues;
using testing::TempDir;

// SetUp puts this value into DefaultSmartScanMask, so the expectations on mask1 can show that
// loading copies the global default at load time rather than a fixed number.
constexpr int32_t kTestSmartScanMask = 0x1234;

// Every field away from its default, to see which ones loading sets.
TProgramSettings Scrambled() {
  TProgramSettings s;
  s.TextBase = 5;
  s.chkp = 9;
  s.lchk = 777;
  s.kfs = false;
  s.rts = false;
  s.efo = false;
  s.cft = true;
  s.ds = true;
  s.sms = true;
  s.mask1 = 99;
  s.tune = 2;
  s.rs = true;
  s.dtex = false;
  s.sdtex = false;
  s.zf = true;
  s.dsp = true;
  s.wizard = true;
  s.efs = true;
  s.log = false;
  s.hex = true;
  s.efsd = "E:";
  s.path = "/nowhere";
  s.cw0 = 1;
  s.cw1 = 2;
  return s;
}

// HOME and XDG_CONFIG_HOME point into a temporary folder, so the Documents fallback and the
// derived store path both land inside it. The global Settings, the mask and the environment are
// put back after each test.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each variable is recorded before it is overwritten, so TearDown can put it back. A variable
    // that was unset is recorded as unset.
    SaveVariable("HOME");
    SaveVariable("XDG_CONFIG_HOME");
    ::setenv("HOME", dir.File("home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    // Only home is made here. The config folder is left absent, so a test can see whether loading
    // creates the store.
    std::filesystem::create_directories(dir.File("home"));
    SetSettingsStorePath(dir.File("config/Brelmont/Kestory.reg"));
    // The real default mask is kept, so TearDown can restore the global for tests outside this
    // fixture.
    saved_mask_ = DefaultSmartScanMask;
    DefaultSmartScanMask = kTestSmartScanMask;
    // Settings is a shared global. Resetting it means no test starts from another test's
    // leftovers.
    Settings = TProgramSettings{};
  }

  void TearDown() override {
    // Variables that had a value get it back through setenv. Those that were absent are removed
    // again, not set to an empty string.
    for (const auto& [name, value] : saved_variables_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    // An empty store path drops the override, as the last test relies on. Closing the language
    // file undoes any edition that UseEdition loaded.
    SetSettingsStorePath("");
    CloseLanguageFile();
    DefaultSmartScanMask = saved_mask_;
    Settings = TProgramSettings{};
  }

  // This is the folder that the destination falls back to. It is derived from the HOME set in
  // SetUp.
  std::string Documents() const { return dir.File("home") + "/Documents"; }
  // The store is rebuilt on each call from the current path, so it follows a later
  // SetSettingsStorePath.
  RegistryStore Store() const { return RegistryStore(SettingsStorePath()); }
  void WriteStore(const RegValues& values) {
    ASSERT_TRUE(Store().WriteValues(SettingsKey(), values));
  }
  // A missing key reads as no values, so expectations can compare against an empty map.
  RegValues StoredValues() const { return Store().ReadKey(SettingsKey()).value_or(RegValues{}); }

  // Makes the edition code (branding text 1405) read as the given text.
  void UseEdition(const std::string& edition) {
    testing::ResBuilder res;
    // Text 1405 falls in string-table block 1405 / 16 + 1 = 88, at slot 1405 % 16 = 13.
    res.AddTexts({{1405, std::u16string(edition.begin(), edition.end())}});
    testing::WriteFileBytes(dir.File("edition.res"), res.ByteString());
    ASSERT_TRUE(OpenLanguageFile(dir.File("edition.res")));
    // This check shows that the edition now comes from the language file and not from the built-in
    // texts.
    ASSERT_EQ(EditionCode(), edition);
  }

  TempDir dir;

 private:
  void SaveVariable(const char* name) {
    // getenv gives null for an unset variable, and that is recorded as nullopt.
    const char* value = std::getenv(name);
    saved_variables_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_variables_;
  int32_t saved_mask_ = 0;
};

// No store file exists yet, so this is the first run. The listed fields get their first-run
// values, and the Documents folder is created. Every other field keeps the scrambled value.
TEST_F(SettingsTest, AFreshUserGetsTheFirstRunValuesAndKeepsTheRest) {
  Settings = Scrambled();
  LoadSettings();
  const TProgramSettings& s = Settings;
  EXPECT_EQ(s.chkp, 1);
  EXPECT_EQ(s.lchk, 0);
  EXPECT_TRUE(s.kfs);
  EXPECT_TRUE(s.rts);
  EXPECT_TRUE(s.efo);
  EXPECT_FALSE(s.ds);
  EXPECT_EQ(s.tune, 7);
  EXPECT_TRUE(s.dtex);
  EXPECT_TRUE(s.sdtex);
  EXPECT_TRUE(s.log);
  EXPECT_EQ(s.cw0, 140);
  EXPECT_EQ(s.cw1, 107);
  EXPECT_EQ(s.mask1, kTestSmartScanMask);  // the default SmartScan mask
  EXPECT_EQ(s.TextBase, 10000);
  EXPECT_EQ(s.efsd, "");
  EXPECT_EQ(s.path, Documents());
  EXPECT_TRUE(std::filesystem::is_directory(Documents()));
  // Not part of the first-run values: left as they were.
  TProgramSettings before = Scrambled();
  EXPECT_EQ(s.cft, before.cft);
  EXPECT_EQ(s.sms, before.sms);
  EXPECT_EQ(s.rs, before.rs);
  EXPECT_EQ(s.zf, before.zf);
  EXPECT_EQ(s.dsp, before.dsp);
  EXPECT_EQ(s.wizard, before.wizard);
  EXPECT_EQ(s.efs, before.efs);
  EXPECT_EQ(s.hex, before.hex);
}

// The default mask is every carved type from the start, before any detector has registered: the
// programs load the settings first.
TEST(SmartScanDefaultMask, SelectsEveryTypeWithoutWaitingForTheDetectors) {
  // The loop checks bits 1 to 21 one at a time. For example, type 3 must have bit 1 << 3 = 8 set.
  EXPECT_EQ(DefaultSmartScanMask, static_cast<int32_t>(kSmartAllTypesMask));
  for (int32_t type_id = 1; type_id <= 21; ++type_id)
    EXPECT_NE(DefaultSmartScanMask & (1 << type_id), 0) << "type " << type_id;
}

// No language file is open, so the built-in edition code applies, and that edition starts without
// the wizard.
TEST_F(SettingsTest, AFreshUserOfEditionTwoStartsWithoutTheWizard) {
  LoadSettings();
  EXPECT_FALSE(Settings.wizard);
  EXPECT_FALSE(std::filesystem::exists(SettingsStorePath()));  // loading writes nothing
}

// The key exists but holds nothing, so this is not a first run. Each field then takes its plain
// default, which for sdtex and several flags differs from the first-run values.
TEST_F(SettingsTest, AKeyWithoutValuesGivesEachValuesDefault) {
  WriteStore({});
  Settings = Scrambled();
  LoadSettings();
  const TProgramSettings& s = Settings;
  EXPECT_EQ(s.chkp, 1);
  EXPECT_EQ(s.lchk, 0);
  EXPECT_TRUE(s.kfs);
  EXPECT_TRUE(s.rts);
  EXPECT_TRUE(s.efo);
  EXPECT_FALSE(s.cft);
  EXPECT_FALSE(s.ds);
  EXPECT_FALSE(s.sms);
  EXPECT_EQ(s.mask1, kTestSmartScanMask);
  EXPECT_EQ(s.tune, 7);
  EXPECT_FALSE(s.rs);
  EXPECT_TRUE(s.dtex);
  EXPECT_FALSE(s.sdtex);  // unlike the first run
  EXPECT_FALSE(s.zf);
  EXPECT_FALSE(s.dsp);
  EXPECT_FALSE(s.wizard);
  EXPECT_FALSE(s.efs);
  EXPECT_TRUE(s.log);
  EXPECT_FALSE(s.hex);
  EXPECT_EQ(s.efsd, "");
  EXPECT_EQ(s.path, Documents());
  EXPECT_EQ(s.cw0, 140);
  EXPECT_EQ(s.cw1, 107);
}

// Only a subkey is written, yet the settings key still counts as present. That is why sdtex gets
// the non-first-run default of false.
TEST_F(SettingsTest, AKeyHoldingOnlyTheQueueSubkeyCountsAsPresent) {
  ASSERT_TRUE(Store().WriteValues(SettingsKey() + "\\Queue", {{"1_2", RegValue::Sz("/mnt")}}));
  LoadSettings();
  EXPECT_FALSE(Settings.sdtex);
}

// Integers are read from a DWORD or from binary data of at most four little-endian bytes. For
// example, {1, 2, 0, 0} gives 1 + 2 * 256 = 513, while five bytes or any text fall back to 7. A
// text field instead accepts numbers as their decimal form: {42, 1, 0, 0} gives 42 + 256 = 298,
// but two bytes give an empty text.
TEST_F(SettingsTest, ValuesAreReadByTheirTypeRules) {
  struct Case {
    const char* name;
    RegValue stored;
    std::function<std::string()> field;
    std::string expected;
  };
  // Each accessor reads the global after LoadSettings and turns it into text, so one expected
  // column serves integers, flags and texts alike.
  auto tune = [] { return std::to_string(Settings.tune); };
  auto kfs = [] { return std::to_string(Settings.kfs); };
  auto efsd = [] { return Settings.efsd; };
  const Case cases[] = {
      {"kfs", RegValue::Sz("0"), kfs, "1"},  // text is no integer: the default
      {"kfs", RegValue::Dword(0), kfs, "0"},
      {"kfs", RegValue::Dword(5), kfs, "1"},
      {"tune", RegValue::Dword(3), tune, "3"},
      {"tune", RegValue::Binary({3}), tune, "3"},
      {"tune", RegValue::Binary({1, 2, 0, 0}), tune, "513"},
      {"tune", RegValue::Binary({1, 2, 3, 4, 5}), tune, "7"},
      {"tune", RegValue::Sz("3"), tune, "7"},
      {"tune", RegValue::ExpandSz("3"), tune, "7"},
      {"efsd", RegValue::Sz("D:"), efsd, "D:"},
      {"efsd", RegValue::ExpandSz("E:"), efsd, "E:"},
      {"efsd", RegValue::Dword(42), efsd, "42"},
      {"efsd", RegValue::Binary({42, 1, 0, 0}), efsd, "298"},
      {"efsd", RegValue::Binary({42, 1}), efsd, ""},
  };
  for (const Case& c : cases) {
    // Deleting the key first leaves only this case's value stored. Every other field then loads
    // its default.
    Store().DeleteKey(SettingsKey());
    WriteStore({{c.name, c.stored}});
    LoadSettings();
    EXPECT_EQ(c.field(), c.expected)
        << c.name << " stored as type " << static_cast<int>(c.stored.type);
  }
}

// Editions 1 and 2 read and save the wizard value, defaulting to on and off respectively. Editions
// 3 and 0 ignore a stored 1, load it as off and never save it.
TEST_F(SettingsTest, TheWizardValueDependsOnTheEdition) {
  struct Case {
    std::string edition;
    std::optional<uint32_t> stored;
    bool loaded;
    bool saved;
  };
  const Case cases[] = {
      {"1", std::nullopt, true, true},  {"1", 0, false, true},
      {"2", std::nullopt, false, true}, {"2", 1, true, true},
      {"3", 1, false, false},           {"0", 1, false, false},
  };
  for (const Case& c : cases) {
    UseEdition(c.edition);
    Store().DeleteKey(SettingsKey());
    // The kfs value keeps the key holding at least one value in every case, including those with
    // no wizard value.
    RegValues values{{"kfs", RegValue::Dword(1)}};
    if (c.stored)
      values["wizard"] = RegValue::Dword(*c.stored);
    WriteStore(values);
    // Starting from the opposite of the expected value means a load that left the field untouched
    // would fail.
    Settings.wizard = !c.loaded;
    LoadSettings();
    EXPECT_EQ(Settings.wizard, c.loaded) << "edition " << c.edition;

    Store().DeleteKey(SettingsKey());
    // The key is emptied before saving, so the count shows only what this save wrote.
    SaveSettings(kSettingsGroupGeneral);
    EXPECT_EQ(StoredValues().count("wizard"), c.saved ? 1u : 0u) << "edition " << c.edition;
  }
}

TEST_F(SettingsTest, TheDestinationFallsBackToTheDocumentsFolder) {
  std::string kept = dir.File("kept");
  std::filesystem::create_directories(kept);
  testing::WriteFileBytes(dir.File("a file"), "x");
  struct Case {
    RegValue stored;
    std::string expected;
  };
  // An existing folder is kept whether stored as plain or expandable text. A missing folder, a
  // regular file or an empty text all fall back to Documents.
  const Case cases[] = {
      {RegValue::Sz(kept), kept},
      {RegValue::ExpandSz(kept), kept},
      {RegValue::Sz(dir.File("deleted folder")), Documents()},
      {RegValue::Sz(dir.File("a file")), Documents()},
      {RegValue::Sz(""), Documents()},
  };
  for (const Case& c : cases) {
    WriteStore({{"path", c.stored}});
    LoadSettings();
    EXPECT_EQ(Settings.path, c.expected) << c.stored.text;
  }
}

// HOME now names a regular file, so Documents cannot be made under it. The path is left empty
// instead.
TEST_F(SettingsTest, ADestinationThatCannotBeCreatedLeavesPathEmpty) {
  // The documents folder would have to be made inside a regular file.
  testing::WriteFileBytes(dir.File("home-file"), "x");
  ::setenv("HOME", dir.File("home-file").c_str(), 1);
  LoadSettings();
  EXPECT_EQ(Settings.path, "");
}

TEST_F(SettingsTest, GeneralSettingsAreSavedInOrderAsDwordsAndTexts) {
  Settings.path = dir.File("elsewhere");
  std::vector<std::string> names;
  for (const auto& [name, value] : SettingsValuesToSave(kSettingsGroupGeneral)) {
    names.push_back(name);
    // Only path and efsd are saved as text; every other general value is saved as a DWORD.
    RegType expected_type = (name == "path" || name == "efsd") ? RegType::Sz : RegType::Dword;
    EXPECT_EQ(value.type, expected_type) << name;
  }
  const std::vector<std::string> expected = {"path", "language", "chkp", "kfs",   "rts",    "efo",
                                             "cft",  "ds",       "sms",  "mask1", "tune",   "rs",
                                             "dtex", "sdtex",    "zf",   "dsp",   "wizard", "efs",
                                             "log",  "efsd",     "hex",  "cw0",   "cw1"};
  EXPECT_EQ(names, expected);

  // Documents with a trailing slash still counts as the Documents folder, so path is left out and
  // language comes first.
  Settings.path = Documents() + "/";
  std::vector<std::pair<std::string, RegValue>> without_path =
      SettingsValuesToSave(kSettingsGroupGeneral);
  EXPECT_EQ(without_path.front().first, "language");

  auto last_check = SettingsValuesToSave(kSettingsGroupLastCheck);
  ASSERT_EQ(last_check.size(), 1u);
  EXPECT_EQ(last_check[0].first, "lchk");
  // A group number that is neither of the two named groups yields no values.
  EXPECT_TRUE(SettingsValuesToSave(1).empty());
}

// TextBase is not in the saved list, so after the round trip it holds the loaded value 10000. The
// backslash and quotes in efsd must survive unchanged.
TEST_F(SettingsTest, SavedSettingsLoadBack) {
  Settings = Scrambled();
  Settings.path = dir.File("restore here");
  std::filesystem::create_directories(Settings.path);
  Settings.efsd = "F:\\work \"space\"";
  SaveSettings(kSettingsGroupGeneral);
  SaveSettings(kSettingsGroupLastCheck);
  // The copy is taken after both saves, then Settings is cleared so that only the store can supply
  // the values.
  TProgramSettings saved = Settings;

  Settings = TProgramSettings{};
  LoadSettings();
  const TProgramSettings& s = Settings;
  EXPECT_EQ(s.TextBase, 10000);
  EXPECT_EQ(s.chkp, saved.chkp);
  EXPECT_EQ(s.lchk, saved.lchk);
  EXPECT_EQ(s.kfs, saved.kfs);
  EXPECT_EQ(s.rts, saved.rts);
  EXPECT_EQ(s.efo, saved.efo);
  EXPECT_EQ(s.cft, saved.cft);
  EXPECT_EQ(s.ds, saved.ds);
  EXPECT_EQ(s.sms, saved.sms);
  EXPECT_EQ(s.mask1, saved.mask1);
  EXPECT_EQ(s.tune, saved.tune);
  EXPECT_EQ(s.rs, saved.rs);
  EXPECT_EQ(s.dtex, saved.dtex);
  EXPECT_EQ(s.sdtex, saved.sdtex);
  EXPECT_EQ(s.zf, saved.zf);
  EXPECT_EQ(s.dsp, saved.dsp);
  EXPECT_EQ(s.wizard, saved.wizard);
  EXPECT_EQ(s.efs, saved.efs);
  EXPECT_EQ(s.log, saved.log);
  EXPECT_EQ(s.hex, saved.hex);
  EXPECT_EQ(s.efsd, saved.efsd);
  EXPECT_EQ(s.path, saved.path);
  EXPECT_EQ(s.cw0, saved.cw0);
  EXPECT_EQ(s.cw1, saved.cw1);
}

// The last-check group writes lchk alone, so the stored key holds exactly one value.
TEST_F(SettingsTest, TheLastCheckGroupWritesOnlyTheDay) {
  Settings.lchk = 45000;
  SaveSettings(kSettingsGroupLastCheck);
  RegValues expected{{"lchk", RegValue::Dword(45000)}};
  EXPECT_EQ(StoredValues(), expected);
}

// The second save leaves path out because it is the Documents folder. The folder stored by the
// first save therefore stays and loads back.
TEST_F(SettingsTest, ChoosingTheDocumentsFolderKeepsTheFolderStoredBefore) {
  std::string other = dir.File("other");
  std::filesystem::create_directories(other);
  Settings.path = other;
  SaveSettings(kSettingsGroupGeneral);
  Settings.path = Documents();
  SaveSettings(kSettingsGroupGeneral);
  LoadSettings();
  EXPECT_EQ(Settings.path, other);
}

TEST_F(SettingsTest, AStoreThatCannotBeWrittenNeitherStopsNorChangesAnything) {
  testing::WriteFileBytes(dir.File("blocker"), "x");
  // The store's folder would have to be a regular file, so saving fails without an error. Loading
  // then finds nothing and gives the default tune of 7, and the blocker file is left untouched.
  SetSettingsStorePath(dir.File("blocker/Kestory.reg"));
  Settings.tune = 3;
  SaveSettings(kSettingsGroupGeneral);
  LoadSettings();
  EXPECT_EQ(Settings.tune, 7);
  EXPECT_EQ(testing::ReadFileBytes(dir.File("blocker")), "x");
}

TEST_F(SettingsTest, TheStoreLivesInTheConfigFolderUnderTheMakersName) {
  // With the override cleared, the store path is derived from XDG_CONFIG_HOME.
  SetSettingsStorePath("");
  EXPECT_EQ(SettingsStorePath(), dir.File("config") + "/Brelmont/Kestory.reg");
  EXPECT_EQ(SettingsKey(), "HKEY_CURRENT_USER\\SOFTWARE\\Brelmont\\Kestory");
}

}  // namespace
}  // namespace kestory
