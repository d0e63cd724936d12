// The user settings record, its store (HKCU\SOFTWARE\Brelmont\<product> in the .reg store) and
// the branding values.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace kestory {

struct TProgramSettings {
  int32_t TextBase = 10000;  // "language"
  bool AdminMode = false;    // the /A switch; not stored
  int32_t chkp = 1;
  int32_t lchk = 0;
  bool kfs = true;
  bool rts = true;
  bool efo = true;
  bool cft = false;
  bool ds = false;
  bool sms = false;
  int32_t mask1 = 0;  // the default SmartScan type mask until the SmartScan registry sets it
  int32_t tune = 7;
  bool rs = false;
  bool dtex = true;
  bool sdtex = false;
  bool zf = false;
  bool dsp = false;
  bool wizard = false;
  bool efs = false;
  bool log = true;
  bool hex = false;
  std::string efsd;
  std::string path;
  int32_t cw0 = 140;
  int32_t cw1 = 107;
};

extern TProgramSettings Settings;

// The default SmartScan type mask (set by the SmartScan detector registry once it exists).
extern int32_t DefaultSmartScanMask;

void LoadSettings();
// Group 0: the general settings; group 3: "lchk" only.
void SaveSettings(int group);
// Settings groups of SaveSettings.
constexpr int kSettingsGroupGeneral = 0;
constexpr int kSettingsGroupLastCheck = 3;
// The values SaveSettings writes for a group, in the order it writes them.
std::vector<std::pair<std::string, platform::RegValue>> SettingsValuesToSave(int group);

// Branding texts 1377, 1378, 1401, 1402, 1403, 1405.
std::string ProductName();  // "Kestory"
std::string EditionCode();  // "2"
int32_t ProductCode();
std::string BuildLabelText();
bool BuildLabelShown();
// The settings key path, "HKEY_CURRENT_USER\SOFTWARE\Brelmont\Kestory".
std::string SettingsKey();
// The .reg store file in use ($XDG_CONFIG_HOME/Brelmont/Kestory.reg); tests may point it elsewhere.
std::string SettingsStorePath();
void SetSettingsStorePath(const std::string& path);

}  // namespace kestory
