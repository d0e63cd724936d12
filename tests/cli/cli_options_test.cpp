#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands.h"
#include "cli/record_writers.h"

namespace kestory::cli {
namespace {

CliOptions Parse(std::vector<std::string> args) {
  CliOptions options;
  std::string error;
  EXPECT_TRUE(ParseCliOptions(args, &options, &error)) << error;
  return options;
}

TEST(CliOptions, ScanTakesImagesDrivesAndRunSettings) {
  CliOptions options =
      Parse({"scan", "--image", "a.img", "--image", "b.img", "D:", "a.img#p2", "--mode", "deep",
             "--tune", "3", "--zero-size", "--check-headers", "--folder", "C:\\Photos", "--csv"});
  EXPECT_EQ(options.command, Command::Scan);
  EXPECT_EQ(options.images, (std::vector<std::string>{"a.img", "b.img"}));
  EXPECT_EQ(options.drives, (std::vector<std::string>{"D:", "a.img#p2"}));
  EXPECT_EQ(options.mode, ScanMode::Deep);
  EXPECT_EQ(options.tune, 3);
  EXPECT_TRUE(options.zero_size);
  EXPECT_TRUE(options.check_headers);
  EXPECT_EQ(options.folders, (std::vector<std::string>{"C:\\Photos"}));
  EXPECT_EQ(options.format, OutputFormat::Csv);
}

TEST(CliOptions, RecoverTakesEveryIdAfterTheOption) {
  CliOptions options = Parse(
      {"recover", "--to", "/tmp/out", "--id", "4", "7", "9", "--flat", "--allow-same-disk"});
  EXPECT_EQ(options.ids, (std::vector<int32_t>{4, 7, 9}));
  EXPECT_TRUE(options.flat);
  EXPECT_TRUE(options.allow_same_disk);
  EXPECT_EQ(options.to, "/tmp/out");
}

TEST(CliOptions, UsageErrorsAreRefused) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"scan", "--mode", "fast"},
      {"scan", "--tune", "9"},
      {"scan", "--tune", "x"},
      {"scan", "--image"},
      {"drives", "--csv"},
      {"drives", "D:"},
      {"recover"},  // no --to
      {"recover", "--to", "d", "--all", "--id", "1"},
      {"dump-boot", "--to", "f"},  // no drive
      {"dump-boot", "C:", "D:", "--to", "f"},
      {"dump-boot", "C:"},  // no --to
      {"scan", "--sector-size", "1000"},
      {"scan", "--flat"},  // recover only
      {"scan", "--allow-same-disk"},
  };
  for (const auto& args : bad) {
    CliOptions options;
    std::string error;
    EXPECT_FALSE(ParseCliOptions(args, &options, &error)) << ::testing::PrintToString(args);
    EXPECT_FALSE(error.empty());
  }
}

TEST(CliOptions, UsageErrorExitsWithTwoAndPrintsUsage) {
  std::ostringstream out, err;
  EXPECT_EQ(RunCli({"scan", "--bogus"}, out, err), kExitUsage);
  EXPECT_NE(err.str().find("--bogus"), std::string::npos);
  EXPECT_NE(err.str().find("kestory-cli drives"), std::string::npos);
  EXPECT_EQ(RunCli({"help"}, out, err), kExitSuccess);
}

TEST(RecordWriters, JsonEscapesControlCharactersAndKeepsUtf8) {
  std::ostringstream out;
  WriteJson(out, {{{"name", std::string("a\"b\\c\n\x01\xC3\xA9")},
                   {"size", int64_t{5000000000}},
                   {"selected", true}}});
  EXPECT_EQ(out.str(),
            "[\n  {\"name\": \"a\\\"b\\\\c\\n\\u0001\xC3\xA9\", \"size\": 5000000000, "
            "\"selected\": true}\n]\n");
  std::ostringstream empty;
  WriteJson(empty, {});
  EXPECT_EQ(empty.str(), "[]\n");
}

TEST(RecordWriters, CsvQuotesFieldsThatNeedIt) {
  std::ostringstream out;
  WriteCsv(
      out,
      {{{"name", std::string("a,b")}, {"path", std::string("say \"hi\"")}, {"size", int64_t{1}}}});
  EXPECT_EQ(out.str(), "name,path,size\r\n\"a,b\",\"say \"\"hi\"\"\",1\r\n");
}

}  // namespace
}  // namespace kestory::cli
