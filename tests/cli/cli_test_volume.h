// kestory-cli run in-process as a new user on a real FAT image (mkfs.fat, default options), with
// a test engine standing in for the FAT engine and a test data routine, so that the command line's
// output can be checked against known entries and known bytes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "cli/commands.h"
#include "disk/drives.h"
#include "platform/volumes.h"
#include "restore/data_routines.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory::testing {

struct CliTestFile {
  const char* name;
  const char* path;
  int8_t status;
  std::string data;
};

// The entries the test engine lists (and the bytes the test routine restores for each).
inline std::vector<CliTestFile>& CliTestFiles() {
  static std::vector<CliTestFile> files;
  return files;
}

// Called by the test engine once per entry listed, with its position in the listing; a test
// slows the scan down with it.
inline std::function<void(TScanThread*, size_t)>& CliTestEngineStep() {
  static std::function<void(TScanThread*, size_t)> step;
  return step;
}

inline int32_t CliTestEngine(TScanThread* thread) {
  ReportLog(thread, "test engine");
  const DriveInfo& drive = Drives[CurrentDrive];
  const std::vector<CliTestFile>& files = CliTestFiles();
  for (size_t i = 0; i < files.size(); ++i) {
    if (CliTestEngineStep())
      CliTestEngineStep()(thread, i);
    FileInfo& entry = Catalogue.Prepare();
    entry.DriveIndex = static_cast<int8_t>(CurrentDrive);
    entry.Kind = FatEntry;
    entry.DriveLetter = drive.Letter;
    entry.Name = PoolName(files[i].name);
    entry.Path = PoolPath(std::string(1, static_cast<char>(std::toupper(drive.Letter))) + ":" +
                          files[i].path);
    entry.ParentId = RootFolderId;
    entry.Status = files[i].status;
    entry.Size = static_cast<int64_t>(files[i].data.size());
    entry.RecordNo = static_cast<int32_t>(i);
    entry.Modified = 43831.5;  // 2020-01-01 12:00; no creation date
    Catalogue.Commit();
  }
  return 1;
}

inline RestoreResult CliTestRoutine(const FileInfo& entry, RestoreStream& output) {
  const std::string data = CliTestFiles().at(static_cast<size_t>(entry.RecordNo)).data;
  const auto size = static_cast<int64_t>(data.size());
  return output.Write(data.data(), size) == size ? kRestored : kRestoreWriteFailed;
}

// The environment of a user who never ran the program: HOME and the XDG folders in a temporary
// folder and no XDG_RUNTIME_DIR (a root shell, su, cron), put back afterwards.
// (FreshUserEnvironment in support/shell_command.h gives a session folder as well.)
class SessionlessUserEnvironment {
 public:
  SessionlessUserEnvironment() {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                             "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      const char* value = std::getenv(name);
      saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    setenv("HOME", home_.path().c_str(), 1);
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
      unsetenv(name);
    unsetenv("XDG_RUNTIME_DIR");
  }
  ~SessionlessUserEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  const std::string& home() const { return home_.path(); }

 private:
  TempDir home_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// A 2 MiB FAT image made by mkfs.fat with its default options, the test engine and routine.
class CliVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NeedTools("mkfs.fat"))
      return;
    image_ = work_.File("card.img");
    ASSERT_EQ(std::system(("mkfs.fat -C " + Quoted(image_) + " 2048 >/dev/null").c_str()), 0);
    RegisterEngine(EngineRole::Fat, CliTestEngine);
    RegisterDataRoutine(FatEntry, CliTestRoutine);
  }
  void TearDown() override {
    RegisterEngine(EngineRole::Fat, nullptr);
    RegisterDataRoutine(FatEntry, nullptr);
    CliTestEngineStep() = nullptr;
    platform::DetachAllImages();
  }

  // Runs "kestory-cli COMMAND --image card.img ARGS..." in this process.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    args.insert(args.begin() + 1, {"--image", image_});
    return cli::RunCli(args, out_, err_);
  }

  SessionlessUserEnvironment user_;
  TempDir work_;
  std::string image_;
  std::ostringstream out_;
  std::ostringstream err_;
};

}  // namespace kestory::testing
