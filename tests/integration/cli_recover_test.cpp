// kestory-cli scan and recover in-process on a fixture image, with a test engine standing in for
// the FAT engine and a test data routine: the command line's selection, output formats, folder
// rules and exit codes, independent of any real engine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "cli/commands.h"
#include "disk/drives.h"
#include "platform/volumes.h"
#include "restore/data_routines.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

// One entry the test engine puts in the catalogue; status is the rating the scan shows, with 100
// listed as Excellent and 40 as Fair.
struct TestFile {
  const char* name;
  const char* path;
  int8_t status;
};

// Catalogue positions follow this order, so id 0 is \Docs\a.txt and id 1 is \Docs\Deep\b.jpg, as
// the --id tests rely on; four entries means ids run from 0 to 3.
constexpr TestFile kFiles[] = {
    {"a.txt", "\\Docs\\", 100},
    {"b.jpg", "\\Docs\\Deep\\", 40},
    {"..", "\\", 100},                 // a hostile name must stay inside the destination
    {"a.txt", "\\Docs\\Deep\\", 100},  // the same name in another folder
};

// Registered as the FAT engine by SetUp, it fills the catalogue from kFiles without reading the
// image, each entry going through Prepare then Commit, and returns 1.
int32_t TestEngine(TScanThread* thread) {
  ReportLog(thread, "test engine");
  const DriveInfo& drive = Drives[CurrentDrive];
  for (const auto& file : kFiles) {
    FileInfo& entry = Catalogue.Prepare();
    entry.DriveIndex = static_cast<int8_t>(CurrentDrive);
    entry.Kind = FatEntry;
    entry.DriveLetter = drive.Letter;
    entry.Name = PoolName(file.name);
    // The drive letter is upper-cased into a Windows-style path, so a drive 'c' and "\Docs\" give
    // "C:\Docs\".
    entry.Path =
        PoolPath(std::string(1, static_cast<char>(std::toupper(drive.Letter))) + ":" + file.path);
    entry.ParentId = RootFolderId;
    entry.Status = file.status;
    // The size equals the bytes TestRoutine writes, "data:" (5 characters) plus the name: a.txt
    // gives 10, the size the scan test looks for.
    entry.Size = 5 + static_cast<int64_t>(std::string(file.name).size());
    entry.Modified = 43831.5;  // 2020-01-01 12:00; no creation date (kNoDate)
    Catalogue.Commit();
  }
  return 1;
}

// Registered as the data routine for FatEntry; a write that takes fewer bytes than asked turns
// into kRestoreWriteFailed.
RestoreResult TestRoutine(const FileInfo& entry, RestoreStream& output) {
  std::string data = "data:" + entry.Name.str();
  const auto size = static_cast<int64_t>(data.size());
  return output.Write(data.data(), size) == size ? kRestored : kRestoreWriteFailed;
}

class CliRecoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEngine(EngineRole::Fat, TestEngine);
    RegisterDataRoutine(FatEntry, TestRoutine);
  }
  // Undoes SetUp so the test engine and routine stay out of later tests, and detaches the image
  // each --image attached.
  void TearDown() override {
    RegisterEngine(EngineRole::Fat, nullptr);
    RegisterDataRoutine(FatEntry, nullptr);
    platform::DetachAllImages();
  }

  // Puts "--image" and the fixture right after the command word, so {"scan", "--json"} runs as
  // scan --image .../fat12.img --json; args must not be empty. Both streams are cleared so each
  // call is checked on its own output.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    args.insert(args.begin() + 1, {"--image", std::string(KESTORY_FIXTURE_DIR) + "/fat12.img"});
    return cli::RunCli(args, out_, err_);
  }

  testing::FreshUserEnvironment user_;  // a new user's settings and folders, in UTC
  testing::TempDir destination_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// lstat counts a symbolic link as present without following it.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

TEST_F(CliRecoverTest, ScanListsTheEntriesAsLinesAndJson) {
  ASSERT_EQ(Run({"scan"}), cli::kExitSuccess) << err_.str();
  // Position 0 is \Docs\a.txt, rated 100, with size 10.
  EXPECT_NE(out_.str().find("0\tExcellent (100)\t10\t"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("C:\\Docs\\Deep\\b.jpg"), std::string::npos);
  EXPECT_NE(err_.str().find("test engine"), std::string::npos);

  ASSERT_EQ(Run({"scan", "--json"}), cli::kExitSuccess);
  // rfind with position 0 only matches at the start, so this checks the JSON begins with exactly
  // this prefix.
  EXPECT_EQ(out_.str().rfind("{\"partial\": false, \"entries\": [\n  {\"position\": 0, ", 0), 0u)
      << out_.str();
  EXPECT_TRUE(out_.str().ends_with("}\n]}\n")) << out_.str();
  EXPECT_NE(out_.str().find("\"name\": \"b.jpg\", \"path\": \"C:\\\\Docs\\\\Deep\\\\\", "
                            "\"status\": 40, \"status_text\": \"Fair\""),
            std::string::npos)
      << out_.str();
  // The date comes with its UTC offset (recover_outcome_test checks the offset per time zone).
  EXPECT_NE(out_.str().find("\"modified\": \"2020-01-01T12:00:00"), std::string::npos);
  // A date the volume does not hold is null, an empty CSV field, an empty column: not 1899.
  EXPECT_NE(out_.str().find("\"created\": null, \"modified\""), std::string::npos);
  EXPECT_EQ(out_.str().find("1899"), std::string::npos);

  ASSERT_EQ(Run({"scan", "--csv"}), cli::kExitSuccess);
  EXPECT_NE(out_.str().find(",10,,2020-01-01T12:00:00"), std::string::npos) << out_.str();
  ASSERT_EQ(Run({"scan"}), cli::kExitSuccess);
  EXPECT_NE(out_.str().find("\t10\t\t2020-01-01 12:00\t"), std::string::npos) << out_.str();
}

TEST_F(CliRecoverTest, RecoverKeepsFoldersAndFiltersByNameAndStatus) {
  // --name matches regardless of case: "A.TXT" selects a.txt, while b.jpg stays unrestored.
  ASSERT_EQ(Run({"recover", "--to", destination_.path(), "--name", "A.TXT"}), cli::kExitSuccess)
      << err_.str();
  EXPECT_EQ(testing::ReadFileBytes(destination_.File("Docs/a.txt")), "data:a.txt");
  EXPECT_FALSE(Exists(destination_.File("Docs/Deep/b.jpg")));

  // --status-min 41 drops b.jpg, rated 40; --flat drops the folders, and the name ".." is written
  // as "__" inside the destination.
  ASSERT_EQ(Run({"recover", "--to", destination_.path(), "--status-min", "41", "--flat"}),
            cli::kExitSuccess);
  EXPECT_TRUE(Exists(destination_.File("a.txt")));
  EXPECT_FALSE(Exists(destination_.File("b.jpg")));
  EXPECT_EQ(testing::ReadFileBytes(destination_.File("__")), "data:..");
}

TEST_F(CliRecoverTest, RecoverById) {
  // Id 1 is the second kFiles entry, b.jpg, restored alone under its folders.
  ASSERT_EQ(Run({"recover", "--to", destination_.path(), "--id", "1"}), cli::kExitSuccess);
  EXPECT_EQ(testing::ReadFileBytes(destination_.File("Docs/Deep/b.jpg")), "data:b.jpg");
  EXPECT_FALSE(Exists(destination_.File("Docs/a.txt")));
}

TEST_F(CliRecoverTest, RecoverEndsWithASummaryLine) {
  ASSERT_EQ(Run({"recover", "--to", destination_.path()}), cli::kExitSuccess) << err_.str();
  // Four files restored, and b.jpg (status 40) is the one counted below Excellent.
  const std::string all_restored =
      "Restored: 4, failed: 0, rated below Excellent (contents likely "
      "damaged): 1, destination: " +
      destination_.path() + "\n";
  EXPECT_TRUE(err_.str().ends_with(all_restored)) << err_.str();

  // The routine now fails for b.jpg only: ids 0 and 1 give one restored and one failed, and the
  // failed b.jpg is not counted below Excellent, so that count is 0.
  RegisterDataRoutine(FatEntry, [](const FileInfo& entry, RestoreStream& output) {
    return entry.Name.view() == "b.jpg" ? kRestoreReadError : TestRoutine(entry, output);
  });
  EXPECT_EQ(Run({"recover", "--to", destination_.path(), "--id", "0", "1"}), cli::kExitFailure);
  EXPECT_TRUE(
      err_.str().ends_with("Restored: 1, failed: 1, rated below Excellent (contents "
                           "likely damaged): 0, destination: " +
                           destination_.path() + "\n"))
      << err_.str();
}

TEST_F(CliRecoverTest, IdOfAMissingEntryIsAnErrorNamingIt) {
  // Only id 7 lies outside 0 to 3; the command stops with a usage exit before listing or restoring
  // anything.
  EXPECT_EQ(Run({"recover", "--to", destination_.path(), "--id", "1", "7"}), cli::kExitUsage);
  EXPECT_NE(err_.str().find("No entry with id 7."), std::string::npos) << err_.str();
  EXPECT_EQ(err_.str().find("id 1."), std::string::npos);
  EXPECT_EQ(err_.str().find("No file selected"), std::string::npos);
  EXPECT_TRUE(out_.str().empty());                              // no listing either
  EXPECT_TRUE(std::filesystem::is_empty(destination_.path()));  // and nothing restored
}

TEST_F(CliRecoverTest, ModesWithoutTheirEngineAreNotAvailableYet) {
  // Only the FAT engine is registered, so the smart mode has no engine and the scan fails with
  // this single line.
  EXPECT_EQ(Run({"scan", "--mode", "smart"}), cli::kExitFailure);
  EXPECT_EQ(err_.str(), "The smart scan mode is not available yet.\n");
}

// --flat puts same-named files side by side, numbered, and never replaces a file already there.
TEST_F(CliRecoverTest, FlatRecoverNumbersSameNamedFiles) {
  // Both a.txt entries go to the top folder: the first keeps its name, a(1).txt is already taken,
  // so the second becomes a(2).txt.
  testing::WriteFileBytes(destination_.File("a(1).txt"), "mine");
  ASSERT_EQ(Run({"recover", "--to", destination_.path(), "--name", "a.txt", "--flat"}),
            cli::kExitSuccess)
      << err_.str();
  EXPECT_EQ(testing::ReadFileBytes(destination_.File("a.txt")), "data:a.txt");
  EXPECT_EQ(testing::ReadFileBytes(destination_.File("a(1).txt")), "mine");
  EXPECT_EQ(testing::ReadFileBytes(destination_.File("a(2).txt")), "data:a.txt");
}

TEST_F(CliRecoverTest, NothingSelectedExitsWithThreeAFailedFileWithOne) {
  // No match gives kExitNothingFound; a selected file whose restore fails gives kExitFailure
  // instead.
  EXPECT_EQ(Run({"recover", "--to", destination_.path(), "--name", "nomatch"}),
            cli::kExitNothingFound);
  RegisterDataRoutine(FatEntry, [](const FileInfo&, RestoreStream&) { return kRestoreReadError; });
  EXPECT_EQ(Run({"recover", "--to", destination_.path(), "--id", "0"}), cli::kExitFailure);
}

}  // namespace
}  // namespace kestory
