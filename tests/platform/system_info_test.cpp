/*
 * Checks the time-zone bias and the folder lookups, which are all driven by environment variables.
 * ScopedEnvironment saves a variable, then sets or removes it for one scope and restores it on
 * destruction. Several of them in one test are restored in reverse order of declaration. The
 * folder tests check that the XDG variables and user-dirs.dirs apply only when their paths are
 * absolute, with HOME as the fallback base.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>

#include "support/recording_front_end.h"

namespace kestory::platform {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
 public:
  // Saves the old value before changing anything, so the destructor can restore it. A null value
  // removes the variable instead of setting it.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name))
      old_ = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  // Restores the saved value, or removes the variable if it did not exist before.
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; every caller here passes a
  // string literal.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(TimeZoneBias, IsUtcMinusLocalInMinutes) {
  struct Case {
    const char* zone;
    int32_t bias;
  };
  // POSIX zone strings count west of UTC as positive: "EST5" is UTC-5, a bias of +300.
  for (const Case& c : {Case{"UTC0", 0}, Case{"EST5", 300}, Case{"IST-5:30", -330}}) {
    ScopedEnvironment zone("TZ", c.zone);
    // The C library rereads TZ only when tzset is called, so the bias would otherwise reflect the
    // previous zone.
    tzset();
    EXPECT_EQ(CurrentTimeZoneBias(), c.bias) << c.zone;
  }
  // By this point each ScopedEnvironment has restored TZ, and calling tzset again makes later
  // tests see the original zone.
  tzset();
}

TEST(Folders, DocumentsFolderComesFromUserDirsWithHomeExpanded) {
  testing::TempDir home;
  ScopedEnvironment home_variable("HOME", home.path().c_str());
  ScopedEnvironment config("XDG_CONFIG_HOME", home.File("cfg").c_str());
  // The cfg folder does not exist yet, so no user-dirs.dirs can be read and the default under HOME
  // applies.
  EXPECT_EQ(DocumentsFolder(), home.path() + "/Documents");

  std::filesystem::create_directories(home.File("cfg"));
  testing::WriteFileBytes(home.File("cfg/user-dirs.dirs"),
                          "# written by xdg-user-dirs-update\n"
                          "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                          "XDG_DOCUMENTS_DIR=\"$HOME/Papiere/\"\n");
  // $HOME is expanded and the trailing slash is removed.
  EXPECT_EQ(DocumentsFolder(), home.path() + "/Papiere");

  testing::WriteFileBytes(home.File("cfg/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
  EXPECT_EQ(DocumentsFolder(), "/srv/docs");

  // Relative paths are not allowed by the format: the default stands.
  testing::WriteFileBytes(home.File("cfg/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"docs\"\n");
  EXPECT_EQ(DocumentsFolder(), home.path() + "/Documents");
}

TEST(Folders, BaseFoldersFollowXdgVariablesWhenAbsolute) {
  ScopedEnvironment home("HOME", "/home/someone");
  {
    ScopedEnvironment config("XDG_CONFIG_HOME", "/etc/xdg-user/");
    // A null value removes XDG_STATE_HOME, so the state folder falls back to HOME/.local/state.
    ScopedEnvironment state("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(ConfigFolder(), "/etc/xdg-user");
    EXPECT_EQ(StateFolder(), "/home/someone/.local/state");
  }
  ScopedEnvironment config("XDG_CONFIG_HOME", "relative/config");
  // A relative XDG_CONFIG_HOME is ignored, giving HOME/.config.
  EXPECT_EQ(ConfigFolder(), "/home/someone/.config");
}

TEST(Folders, ProgramFolderAndNameAreThoseOfTheRunningBinary) {
  // Requires the test binary itself to be named platform_tests.
  EXPECT_EQ(ProgramBaseName(), "platform_tests");
  EXPECT_TRUE(std::filesystem::exists(ProgramFolder() + "/platform_tests"));
}

}  // namespace
}  // namespace kestory::platform
