// What recover says it did, checked against what it wrote: the JSON outcome read by an
// independent parser (python3's json), the written files hashed by sha256sum; --skip-existing on
// a second run; and the listing's device, kind word, dates with their UTC offset and --name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "cli/cli_test_volume.h"

namespace kestory::testing {
namespace {

const std::vector<CliTestFile> kFiles = {
    {"a.txt", "\\Docs\\", 100, "alpha"},
    {"b.jpg", "\\Docs\\Deep\\", 40, "bravo bytes"},
    {"a.txt", "\\Docs\\", 100, "a second file of the same name"},
};

// One file object of recover --json, with the fields the checks use.
struct FileOutcome {
  int id = -1;
  std::string source, outcome, output, sha256, kind_name, device;
  int64_t bytes_written = -1;
};
struct Outcome {
  bool parsed = false;
  std::string partial;
  std::vector<FileOutcome> files;
  std::map<std::string, std::string> summary;
};

// Parses recover's JSON with python3 into tab-separated lines the test reads back.
Outcome ParseOutcome(const std::string& json, const std::string& folder) {
  const std::string file = folder + "/outcome.json";
  WriteFileBytes(file, json);
  const std::string script =
      "import json,sys\n"
      "d=json.load(open(sys.argv[1]))\n"
      "print('partial\\t'+str(d['partial']))\n"
      "for f in d['files']:\n"
      "  print('file\\t'+'\\t'.join(str(f[k]) for k in ('id','source','outcome','output',"
      "'bytes_written','sha256','kind_name','device')))\n"
      "for k,v in d['summary'].items(): print('summary\\t'+k+'\\t'+str(v))\n";
  WriteFileBytes(folder + "/parse.py", script);
  std::istringstream lines(
      CommandOutput("python3 " + Quoted(folder + "/parse.py") + " " + Quoted(file)));
  Outcome outcome;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    std::istringstream split(line);
    for (std::string cell; std::getline(split, cell, '\t');)
      cells.push_back(cell);
    if (cells.size() == 2 && cells[0] == "partial") {
      outcome.parsed = true;
      outcome.partial = cells[1];
    } else if (cells.size() == 9 && cells[0] == "file") {
      outcome.files.push_back({std::stoi(cells[1]), cells[2], cells[3], cells[4], cells[6],
                               cells[7], cells[8], std::stoll(cells[5])});
    } else if (cells.size() == 3 && cells[0] == "summary") {
      outcome.summary[cells[1]] = cells[2];
    }
  }
  return outcome;
}

std::string Sha256Sum(const std::string& path) {
  const std::string line = CommandOutput("sha256sum " + Quoted(path));
  return line.substr(0, line.find(' '));
}

// The regular files under a folder, as paths relative to it.
std::set<std::string> FilesUnder(const std::string& folder) {
  std::set<std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    if (item.is_regular_file())
      files.insert(std::filesystem::relative(item.path(), folder).string());
  }
  return files;
}

class RecoverOutcomeTest : public CliVolumeTest {
 protected:
  void SetUp() override {
    if (!NeedTools("python3 sha256sum"))
      return;
    CliTestFiles() = kFiles;
    CliVolumeTest::SetUp();
  }
  TempDir destination_;
  TempDir scratch_;
};

TEST_F(RecoverOutcomeTest, JsonOutcomeMatchesTheFilesWritten) {
  ASSERT_EQ(Run({"recover", "--to", destination_.path(), "--json"}), cli::kExitSuccess)
      << err_.str();
  const Outcome outcome = ParseOutcome(out_.str(), scratch_.path());
  ASSERT_TRUE(outcome.parsed) << out_.str();
  EXPECT_EQ(outcome.partial, "False");
  ASSERT_EQ(outcome.files.size(), kFiles.size()) << out_.str();
  ASSERT_EQ(FilesUnder(destination_.path()).size(), kFiles.size());

  int64_t total = 0;
  std::set<std::string> outputs;
  for (const FileOutcome& file : outcome.files) {
    SCOPED_TRACE(file.source);
    ASSERT_GE(file.id, 0);
    const CliTestFile& expected = kFiles.at(static_cast<size_t>(Catalogue[file.id].RecordNo));
    EXPECT_EQ(file.source, std::string("C:") + expected.path + expected.name);
    EXPECT_EQ(file.outcome, "restored");
    EXPECT_EQ(file.kind_name, "deleted");
    EXPECT_EQ(file.device, image_);
    // The output is a file under the destination with the bytes, size and digest reported.
    EXPECT_EQ(file.output.rfind(destination_.path() + "/", 0), 0u) << file.output;
    EXPECT_EQ(ReadFileBytes(file.output), expected.data);
    EXPECT_EQ(file.bytes_written, static_cast<int64_t>(std::string(expected.data).size()));
    const std::string digest = Sha256Sum(file.output);
    ASSERT_EQ(digest.size(), 64u);
    EXPECT_EQ(file.sha256, digest);
    outputs.insert(file.output);
    total += file.bytes_written;
  }
  EXPECT_EQ(outputs.size(), kFiles.size());  // the two a.txt went to two files
  EXPECT_EQ(outcome.summary.at("restored"), std::to_string(kFiles.size()));
  EXPECT_EQ(outcome.summary.at("failed"), "0");
  EXPECT_EQ(outcome.summary.at("skipped"), "0");
  EXPECT_EQ(outcome.summary.at("bytes_written"), std::to_string(total));
  EXPECT_EQ(outcome.summary.at("destination"), destination_.path());
  // The scan listing is not printed in place of the outcome.
  EXPECT_EQ(out_.str().find("\"entries\""), std::string::npos);
}

// A second run with --skip-existing restores what is missing and leaves what is there; without it
// every file comes again under a numbered name. Into an empty folder both files of one name come.
TEST_F(RecoverOutcomeTest, SkipExistingRestoresOnlyWhatIsMissing) {
  ASSERT_EQ(Run({"recover", "--to", destination_.path()}), cli::kExitSuccess) << err_.str();
  const std::set<std::string> first = {"Docs/a.txt", "Docs/a(1).txt", "Docs/Deep/b.jpg"};
  ASSERT_EQ(FilesUnder(destination_.path()), first);
  std::filesystem::remove(destination_.File("Docs/Deep/b.jpg"));

  ASSERT_EQ(Run({"recover", "--to", destination_.path(), "--skip-existing", "--json"}),
            cli::kExitSuccess)
      << err_.str();
  const Outcome outcome = ParseOutcome(out_.str(), scratch_.path());
  ASSERT_EQ(outcome.files.size(), kFiles.size()) << out_.str();
  std::map<std::string, std::string> by_output;
  for (const FileOutcome& file : outcome.files)
    by_output[file.outcome + " " + file.output.substr(destination_.path().size() + 1)] +=
        std::to_string(file.bytes_written) + file.sha256;
  EXPECT_EQ(by_output.count("restored Docs/Deep/b.jpg"), 1u) << out_.str();
  EXPECT_EQ(by_output.count("skipped Docs/a.txt"), 1u) << out_.str();
  EXPECT_EQ(outcome.summary.at("skipped"), "2");
  EXPECT_EQ(outcome.summary.at("restored"), "1");
  EXPECT_EQ(FilesUnder(destination_.path()), first);
  EXPECT_EQ(ReadFileBytes(destination_.File("Docs/Deep/b.jpg")), "bravo bytes");

  ASSERT_EQ(Run({"recover", "--to", destination_.path()}), cli::kExitSuccess);
  EXPECT_EQ(FilesUnder(destination_.path()).size(), first.size() + kFiles.size());

  TempDir empty;
  ASSERT_EQ(Run({"recover", "--to", empty.path(), "--skip-existing"}), cli::kExitSuccess)
      << err_.str();
  EXPECT_EQ(FilesUnder(empty.path()), first);
}

// The listing's records name the image, say how each entry was found in a word and carry the
// UTC offset of their dates, in JSON and in CSV.
TEST_F(RecoverOutcomeTest, ListingNamesDeviceKindAndUtcOffset) {
  const char* saved_tz = std::getenv("TZ");
  const std::string saved = saved_tz != nullptr ? saved_tz : "";
  const std::pair<const char*, const char*> zones[] = {
      {"UTC0", "+00:00"}, {"XXX-2", "+02:00"}, {"YYY3:30", "-03:30"}};
  for (const auto& [zone, offset] : zones) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    InitTimeZoneBias();
    const std::string modified = std::string("2020-01-01T12:00:00") + offset;
    ASSERT_EQ(Run({"scan", "--json"}), cli::kExitSuccess) << err_.str();
    EXPECT_EQ(out_.str().rfind("{\"partial\": false, \"entries\": [", 0), 0u) << out_.str();
    EXPECT_NE(
        out_.str().find("\"device\": \"" + image_ + "\", \"kind\": 1, \"kind_name\": \"deleted\""),
        std::string::npos)
        << out_.str();
    EXPECT_NE(out_.str().find("\"created\": null, \"modified\": \"" + modified + "\""),
              std::string::npos)
        << out_.str();
    ASSERT_EQ(Run({"scan", "--csv"}), cli::kExitSuccess);
    EXPECT_EQ(out_.str().rfind("position,drive,device,kind,kind_name,", 0), 0u) << out_.str();
    EXPECT_NE(out_.str().find("," + image_ + ",1,deleted,b.jpg,"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find(",11,," + modified + ","), std::string::npos) << out_.str();
  }
  if (saved_tz != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  InitTimeZoneBias();
}

// A file that fails is reported as failed with nothing written, leaves nothing behind, makes the
// run fail, and is the one line --quiet still prints.
TEST_F(RecoverOutcomeTest, FailedFileIsReportedAndQuietShowsOnlyIt) {
  RegisterDataRoutine(FatEntry, [](const FileInfo& entry, RestoreStream& output) {
    return entry.Name.view() == "b.jpg" ? kRestoreReadError : CliTestRoutine(entry, output);
  });
  ASSERT_EQ(Run({"recover", "--to", destination_.path(), "--json"}), cli::kExitFailure);
  const Outcome outcome = ParseOutcome(out_.str(), scratch_.path());
  ASSERT_EQ(outcome.files.size(), kFiles.size()) << out_.str();
  for (const FileOutcome& file : outcome.files) {
    const bool fails = file.source.ends_with("b.jpg");
    EXPECT_EQ(file.outcome, fails ? "failed" : "restored") << file.source;
    if (fails) {
      EXPECT_EQ(file.output, "None");
      EXPECT_EQ(file.sha256, "None");
      EXPECT_EQ(file.bytes_written, 0);
    }
  }
  EXPECT_EQ(outcome.summary.at("failed"), "1");
  EXPECT_EQ(FilesUnder(destination_.path()),
            (std::set<std::string>{"Docs/a.txt", "Docs/a(1).txt"}));

  TempDir quiet;
  ASSERT_EQ(Run({"recover", "--to", quiet.path(), "--quiet"}), cli::kExitFailure);
  EXPECT_EQ(err_.str(), "Error: Read Error: " + quiet.path() + "/Docs/Deep/b.jpg\n");
}

// --name narrows scan's listing as it narrows recover's choice.
TEST_F(RecoverOutcomeTest, NameFiltersScanAndRecover) {
  ASSERT_EQ(Run({"scan", "--name", "A.TX"}), cli::kExitSuccess) << err_.str();
  EXPECT_NE(out_.str().find("C:\\Docs\\a.txt"), std::string::npos) << out_.str();
  EXPECT_EQ(out_.str().find("b.jpg"), std::string::npos) << out_.str();

  ASSERT_EQ(Run({"recover", "--to", destination_.path(), "--name", "JPG"}), cli::kExitSuccess)
      << err_.str();
  EXPECT_EQ(FilesUnder(destination_.path()), std::set<std::string>{"Docs/Deep/b.jpg"});
}

}  // namespace
}  // namespace kestory::testing
