/*
 * Holds the program settings in the global Settings and moves them to and from a per-user
 * registry-style store file. LoadSettings resets the folder fields, then reads the product's key
 * and fills each field from its value or a default. When the key is absent it uses a separate set
 * of first-run values instead. SaveSettings writes one group of values, built by
 * SettingsValuesToSave, under the same key. The store path comes from SetSettingsStorePath when
 * one is set, otherwise from the config folder and the product name; branding values come from the
 * raw texts.
 */
#include "app/settings.h"

#include <charconv>
#include <filesystem>
#include <mutex>
#include <optional>

#include "app/texts.h"
#include "platform/system_info.h"
#include "smart/smart_type_masks.h"

namespace kestory {

TProgramSettings Settings;
// Starts as kSmartAllTypesMask and serves as the mask1 default on load.
int32_t DefaultSmartScanMask = static_cast<int32_t>(kSmartAllTypesMask);

namespace {

using platform::RegType;
using platform::RegValue;
using platform::RegValues;

// Branding texts.
constexpr int kBuildLabelText = 1377;
constexpr int kBuildLabelShownText = 1378;
constexpr int kProductCodeText = 1401;
constexpr int kProductNameText = 1402;
constexpr int kEditionCodeText = 1405;

constexpr char kSettingsKeyPrefix[] = "HKEY_CURRENT_USER\\SOFTWARE\\Brelmont\\";
constexpr char kMakerFolder[] = "Brelmont";
constexpr char kStoreExtension[] = ".reg";
// LoadSettings always resets TextBase to this, and it is saved as the "language" value.
constexpr int32_t kTextBase = 10000;
// Integer values may also be stored as binary data of up to this many bytes.
constexpr size_t kMaxIntegerBinarySize = 4;

// Guards the path override, which SetSettingsStorePath may set while SettingsStorePath reads it;
// an empty override means the computed path is used.
std::mutex store_path_mutex;
std::string store_path_override;

bool WizardOffered(const std::string& edition) {
  // Only editions "1" and "2" read and save the wizard flag, and edition "1" defaults it on.
  return edition == "1" || edition == "2";
}

uint32_t LittleEndianValue(const std::vector<uint8_t>& bytes) {
  uint32_t value = 0;
  // Byte i fills bits 8*i upward, so {0x10, 0x27} gives 0x2710 = 10000; bytes past the fourth are
  // ignored.
  for (size_t i = 0; i < bytes.size() && i < 4; ++i)
    value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return value;
}

// Integers accept REG_DWORD and REG_BINARY of up to 4 bytes; anything else gives the default.
int32_t ReadInteger(const RegValues& values, const char* name, int32_t fallback) {
  auto found = values.find(name);
  if (found == values.end())
    return fallback;
  const RegValue& value = found->second;
  if (value.type == RegType::Dword)
    return static_cast<int32_t>(value.dword);
  // An empty binary value reads as 0, while one longer than four bytes gives the default.
  if (value.type == RegType::Binary && value.bytes.size() <= kMaxIntegerBinarySize) {
    return static_cast<int32_t>(LittleEndianValue(value.bytes));
  }
  return fallback;
}

bool ReadBool(const RegValues& values, const char* name, bool fallback) {
  // Any non-zero integer is true; a value of an unsupported type gives the fallback.
  return ReadInteger(values, name, fallback ? 1 : 0) != 0;
}

// Strings accept REG_SZ and REG_EXPAND_SZ, and REG_DWORD or 4-byte REG_BINARY as decimal text.
std::string ReadString(const RegValues& values, const char* name, const std::string& fallback) {
  auto found = values.find(name);
  if (found == values.end())
    return fallback;
  const RegValue& value = found->second;
  switch (value.type) {
    case RegType::Sz:
    case RegType::ExpandSz:
      return value.text;
    case RegType::Dword:
      return std::to_string(value.dword);
    case RegType::Binary:
      // Only exactly four bytes convert here, unlike ReadInteger, which also takes shorter data.
      if (value.bytes.size() == 4)
        return std::to_string(LittleEndianValue(value.bytes));
      return fallback;
  }
  return fallback;
}

bool IsExistingFolder(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

std::string WithoutTrailingSlashes(std::string path) {
  // A lone "/" is kept, so the root folder still compares as a path.
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

RegValue Integer(int32_t value) {
  return RegValue::Dword(static_cast<uint32_t>(value));
}
RegValue Flag(bool value) {
  return RegValue::Dword(value ? 1 : 0);
}

}  // namespace

std::string ProductName() {
  return RawText(kProductNameText);
}
std::string EditionCode() {
  return RawText(kEditionCodeText);
}

int32_t ProductCode() {
  // A missing code defaults to "0". Text with extra characters, such as "12a", or text out of
  // int32 range gives 0.
  std::string text = RawText(kProductCodeText, "0");
  int32_t code = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
  return error == std::errc() && end == text.data() + text.size() ? code : 0;
}

std::string BuildLabelText() {
  return RawText(kBuildLabelText);
}
bool BuildLabelShown() {
  // Any text other than "0" shows the label.
  return RawText(kBuildLabelShownText, "0") != "0";
}

std::string SettingsKey() {
  return kSettingsKeyPrefix + ProductName();
}

std::string SettingsStorePath() {
  {
    std::lock_guard<std::mutex> lock(store_path_mutex);
    if (!store_path_override.empty())
      return store_path_override;
  }
  // Without an override the path is the config folder, the maker folder, then the product name
  // plus ".reg", for example ".../X.reg" for product X.
  return platform::ConfigFolder() + "/" + kMakerFolder + "/" + ProductName() + kStoreExtension;
}

void SetSettingsStorePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(store_path_mutex);
  store_path_override = path;
}

void LoadSettings() {
  TProgramSettings& s = Settings;
  const std::string documents = platform::DocumentsFolder();
  // These three are set before the store is read, so they hold on both branches, and the path
  // starts as the documents folder.
  s.efsd.clear();
  s.path = documents;
  s.kfs = true;

  platform::RegistryStore store(SettingsStorePath());
  std::optional<RegValues> key = store.ReadKey(SettingsKey());
  if (!key) {
    // No key yet (a fresh user): the first-run values. sdtex is on here, unlike a key whose
    // value is missing.
    s.chkp = 1;
    s.lchk = 0;
    s.log = true;
    s.kfs = true;
    s.rts = true;
    s.efo = true;
    s.ds = false;
    s.tune = 7;
    s.dtex = true;
    s.sdtex = true;
    s.cw0 = 140;
    s.cw1 = 107;
    // The first run leaves cft, sms, rs, zf, dsp, wizard, efs and hex as Settings already holds
    // them.
    s.mask1 = DefaultSmartScanMask;
  } else {
    const RegValues& v = *key;
    s.chkp = ReadInteger(v, "chkp", 1);
    s.lchk = ReadInteger(v, "lchk", 0);
    s.kfs = ReadBool(v, "kfs", true);
    s.rts = ReadBool(v, "rts", true);
    s.efo = ReadBool(v, "efo", true);
    s.cft = ReadBool(v, "cft", false);
    s.ds = ReadBool(v, "ds", false);
    s.sms = ReadBool(v, "sms", false);
    s.mask1 = ReadInteger(v, "mask1", DefaultSmartScanMask);
    s.tune = ReadInteger(v, "tune", 7);
    s.rs = ReadBool(v, "rs", false);
    s.dtex = ReadBool(v, "dtex", true);
    s.sdtex = ReadBool(v, "sdtex", false);
    s.zf = ReadBool(v, "zf", false);
    s.dsp = ReadBool(v, "dsp", false);
    const std::string edition = EditionCode();
    // Editions other than "1" or "2" always turn the wizard off, whatever the store holds.
    s.wizard = WizardOffered(edition) ? ReadBool(v, "wizard", edition == "1") : false;
    s.efs = ReadBool(v, "efs", false);
    s.log = ReadBool(v, "log", true);
    s.hex = ReadBool(v, "hex", false);
    s.efsd = ReadString(v, "efsd", "");
    s.path = ReadString(v, "path", documents);
    s.cw0 = ReadInteger(v, "cw0", 140);
    s.cw1 = ReadInteger(v, "cw1", 107);
    // A stored path that is no longer a folder falls back to documents.
    if (!IsExistingFolder(s.path))
      s.path = documents;
  }

  s.TextBase = kTextBase;
  std::error_code error;
  // The chosen folder is created if needed. When that fails, or no path is known, path becomes
  // empty.
  std::filesystem::create_directories(s.path, error);
  if (error || s.path.empty())
    s.path.clear();
}

std::vector<std::pair<std::string, RegValue>> SettingsValuesToSave(int group) {
  const TProgramSettings& s = Settings;
  std::vector<std::pair<std::string, RegValue>> values;
  // The last-check group saves only lchk; any group other than it and the general group saves
  // nothing.
  if (group == kSettingsGroupLastCheck) {
    values.emplace_back("lchk", Integer(s.lchk));
    return values;
  }
  if (group != kSettingsGroupGeneral)
    return values;
  // path is saved only when it differs from documents, ignoring trailing slashes, so
  // "/home/u/Documents/" and "/home/u/Documents" match.
  if (WithoutTrailingSlashes(s.path) != WithoutTrailingSlashes(platform::DocumentsFolder())) {
    values.emplace_back("path", RegValue::Sz(s.path));
  }
  values.emplace_back("language", Integer(s.TextBase));
  values.emplace_back("chkp", Integer(s.chkp));
  values.emplace_back("kfs", Flag(s.kfs));
  values.emplace_back("rts", Flag(s.rts));
  values.emplace_back("efo", Flag(s.efo));
  values.emplace_back("cft", Flag(s.cft));
  values.emplace_back("ds", Flag(s.ds));
  values.emplace_back("sms", Flag(s.sms));
  values.emplace_back("mask1", Integer(s.mask1));
  values.emplace_back("tune", Integer(s.tune));
  values.emplace_back("rs", Flag(s.rs));
  values.emplace_back("dtex", Flag(s.dtex));
  values.emplace_back("sdtex", Flag(s.sdtex));
  values.emplace_back("zf", Flag(s.zf));
  values.emplace_back("dsp", Flag(s.dsp));
  // wizard is saved only for the editions that read it back.
  if (WizardOffered(EditionCode()))
    values.emplace_back("wizard", Flag(s.wizard));
  values.emplace_back("efs", Flag(s.efs));
  values.emplace_back("log", Flag(s.log));
  values.emplace_back("efsd", RegValue::Sz(s.efsd));
  values.emplace_back("hex", Flag(s.hex));
  values.emplace_back("cw0", Integer(s.cw0));
  values.emplace_back("cw1", Integer(s.cw1));
  return values;
}

void SaveSettings(int group) {
  std::vector<std::pair<std::string, RegValue>> ordered = SettingsValuesToSave(group);
  if (ordered.empty())
    return;
  // The ordered list becomes a name map, where insert_or_assign lets a later duplicate name win.
  RegValues values;
  for (auto& [name, value] : ordered)
    values.insert_or_assign(name, std::move(value));
  platform::RegistryStore store(SettingsStorePath());
  store.WriteValues(SettingsKey(), values);  // a store that cannot be written saves nothing
}

}  // namespace kestory
