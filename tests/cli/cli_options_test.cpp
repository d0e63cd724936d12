/*
 * Tests the command line in two parts. The first part covers ParseCliOptions, which fills a
 * CliOptions from the argument list or returns false with a message. It also covers RunCli, which
 * turns a whole run into an exit code plus text on separate out and err streams. The second part
 * covers the record writers, which print a list of key/value records as JSON or CSV, either all at
 * once or through a RecordBlockWriter fed one field at a time. Help, usage errors and the types
 * listing are checked by their exact text or by phrases found in it.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "app/version.h"
#include "cli/commands.h"
#include "cli/record_writers.h"

namespace kestory::cli {
namespace {

// Takes the arguments by value so callers can pass braced lists. A refusal marks the test failed
// with the parser's message but does not stop it, and the partly filled options are still
// returned.
CliOptions Parse(std::vector<std::string> args) {
  CliOptions options;
  std::string error;
  EXPECT_TRUE(ParseCliOptions(args, &options, &error)) << error;
  return options;
}

TEST(CliOptions, ScanTakesImagesDrivesAndRunSettings) {
  // Each "--image" adds one file, while bare arguments such as "D:" and "a.img#p2" are collected
  // as drives. So the same file name can appear in both lists. The folder is a single backslash
  // path once the C++ escape is read.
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
  CliOptions options =
      Parse({"recover", "--to", "/tmp/out", "--id", "4", "7", "9", "--flat", "--allow-same-disk"});
  EXPECT_EQ(options.ids, (std::vector<int32_t>{4, 7, 9}));
  EXPECT_TRUE(options.flat);
  EXPECT_TRUE(options.allow_same_disk);
  EXPECT_EQ(options.to, "/tmp/out");
}

TEST(CliOptions, UsageErrorsAreRefused) {
  // Includes options missing their value, values out of range ("--tune 9", "--status-min 101", a
  // mask wider than 32 bits), options given to a command that does not take them, and pairs that
  // exclude each other (--json with --csv, --all with --id).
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
      {"scan", "--types", "abc"},
      {"scan", "--types", "0x"},
      {"scan", "--types", "12abc"},
      {"scan", "--types", "0x100000000"},
      {"scan", "--types"},
      {"scan", "--status-min", "1"},  // recover only
      {"recover", "--to", "d", "--status-min", "101"},
      {"recover", "--to", "d", "--status-min", "x"},
      {"recover", "--to", "d", "--id", "x"},
      {"recover", "--to", "d", "--id", "-1"},
      {"scan", "--json", "--csv"},
      {"recover", "--to", "d", "--csv", "--json"},
      {"scan", "--sector-size", "x"},
      {"scan", "--folder"},
      {"recover", "--to"},
      {"recover", "--to", "d", "--name"},
      {"help", "frobnicate"},
      {"--version", "scan"},
  };
  for (const auto& args : bad) {
    CliOptions options;
    std::string error;
    // Each refusal must also leave a non-empty message, so no bad line fails silently.
    EXPECT_FALSE(ParseCliOptions(args, &options, &error)) << ::testing::PrintToString(args);
    EXPECT_FALSE(error.empty());
  }
}

TEST(CliOptions, TypesAreNamesGroupsOrAMask) {
  // Masks are read as hex after "0x" and as decimal otherwise. The all-ones 32-bit mask compares
  // equal to -1.
  EXPECT_EQ(Parse({"scan", "--types", "0x30003E"}).types, 0x30003E);
  EXPECT_EQ(Parse({"scan", "--types", "12"}).types, 12);
  EXPECT_EQ(Parse({"scan", "--types", "0xFFFFFFFF"}).types, -1);
  // Comma-separated names are combined by OR into one mask, as the expected value shows.
  EXPECT_EQ(Parse({"recover", "--to", "x", "--types", "pdf,images"}).types, 0x30003E | 0x80000);
}

TEST(CliOptions, TypesCommandListsEveryTypeWithItsNames) {
  std::ostringstream out, err;
  // The plain listing is one fixed-width line per type (id, group, extensions, description). The
  // search includes the spacing, so it also checks the column layout.
  ASSERT_EQ(RunCli({"types"}, out, err), kExitSuccess);
  EXPECT_NE(out.str().find(" 21  images       arw,dng,orf,pef  RAW images (partial support)"),
            std::string::npos)
      << out.str();
  std::ostringstream json;
  ASSERT_EQ(RunCli({"types", "--json"}, json, err), kExitSuccess);
  EXPECT_NE(json.str().find("\"id\": 18, \"extensions\": \"7z\", \"group\": \"archives\""),
            std::string::npos)
      << json.str();
}

// Every option that takes a value refuses a bad one as a usage error (exit 2) with a message
// naming it, instead of failing later in the run.
TEST(CliOptions, BadValuesExitWithTwoAndSayWhy) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"scan", "--types", "abc"}, "abc"},
      {{"scan", "--tune", "x"}, "--tune x"},
      {{"scan", "--mode", "fast"}, "fast"},
      {{"scan", "--json", "--csv"}, "--json or --csv"},
      {{"recover", "--to", "d", "--all", "--id", "3"}, "--all or --id"},
      {{"recover", "--to", "d", "--status-min", "x"}, "--status-min x"},
  };
  // For each case the reason must show on err, the exit code must be kExitUsage, and out must stay
  // empty so nothing partial is printed.
  for (const auto& [args, reason] : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunCli(args, out, err), kExitUsage) << ::testing::PrintToString(args);
    EXPECT_NE(err.str().find(reason), std::string::npos) << err.str();
    EXPECT_TRUE(out.str().empty());
  }
}

// "COMMAND --help" and "help COMMAND" print the command's options, one line each saying what it
// does, and succeed even where the rest of the line would be incomplete.
TEST(CliOptions, EveryCommandHasItsHelp) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"drives", {"--image FILE", "--sector-size N", "--json"}},
      {"scan",
       {"--mode MODE", "--types LIST", "bit mask", "--tune 0-8", "faster", "--zero-size",
        "--existing", "--check-headers", "--folder PATH", "--csv"}},
      {"recover",
       {"--to DIR", "--status-min N", "at least N", "100 Excellent", "--allow-same-disk",
        "Without --all or --id every", "--flat", "--no-timestamps", "--types LIST"}},
      {"types", {"--json", "group", "extensions"}},
      {"dump-boot", {"--hex", "--to FILE"}},
  };
  for (const auto& [command, phrases] : cases) {
    // The third form shows that -h wins even when an unknown option follows it, since help is
    // asked for before the rest is checked.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{command, "--help"}, std::vector<std::string>{"help", command},
          std::vector<std::string>{command, "-h", "--bogus"}}) {
      std::ostringstream out, err;
      ASSERT_EQ(RunCli(args, out, err), kExitSuccess) << ::testing::PrintToString(args);
      // rfind with position 0 is a starts-with test: the help text must begin with the usage line
      // of that command.
      EXPECT_EQ(out.str().rfind("Usage: kestory-cli " + command, 0), 0u) << out.str();
      for (const std::string& phrase : phrases)
        EXPECT_NE(out.str().find(phrase), std::string::npos) << command << ": " << phrase;
    }
  }
  std::ostringstream out, err;
  EXPECT_EQ(RunCli({"--help"}, out, err), kExitSuccess);
  EXPECT_NE(out.str().find("COMMAND --help"), std::string::npos);
}

TEST(CliOptions, VersionPrintsTheProgramVersion) {
  std::ostringstream out, err;
  EXPECT_EQ(RunCli({"--version"}, out, err), kExitSuccess);
  EXPECT_EQ(out.str(), "kestory-cli " + VersionText() + "\n");
}

// A usage error prints the reason and the one help command to read (the command's own once the
// command is known), not the whole usage.
TEST(CliOptions, UsageErrorExitsWithTwoAndPointsToTheHelp) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"scan", "--bogus"},
       "Unknown option: --bogus\nRun \"kestory-cli scan --help\" for the options.\n"},
      {{"recover"}, "Missing option: --to\nRun \"kestory-cli recover --help\" for the options.\n"},
      {{"frobnicate"},
       "Unknown command: frobnicate\nRun \"kestory-cli --help\" for the options.\n"},
      {{}, "No command given.\nRun \"kestory-cli --help\" for the options.\n"},
      {{"help", "frobnicate"},
       "Unknown command: frobnicate\nRun \"kestory-cli --help\" for the options.\n"},
  };
  // Matches err exactly. Once the command is known, the pointer names that command's help;
  // otherwise it names the general help.
  for (const auto& [args, message] : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunCli(args, out, err), kExitUsage) << ::testing::PrintToString(args);
    EXPECT_EQ(err.str(), message);
    EXPECT_EQ(out.str(), "");
  }
  std::ostringstream out, err;
  // A bare "help" succeeds, unlike "help" with an unknown command above.
  EXPECT_EQ(RunCli({"help"}, out, err), kExitSuccess);
}

// No command's help lists an option twice (preview once listed --json with two meanings), and
// each lists only options the command takes.
TEST(CliOptions, HelpListsEachOptionOnceAndOnlyTakenOnes) {
  // recover has nothing to exclude but is still checked for options listed twice.
  const std::pair<std::string, std::vector<std::string>> refused[] = {
      {"drives", {"--csv", "--to"}},
      {"scan", {"--to", "--skip-existing", "--status-min"}},
      {"recover", {}},
      {"preview", {"--csv", "--name", "--skip-existing"}},
      {"dump-boot", {"--json"}},
  };
  for (const auto& [command, absent] : refused) {
    std::ostringstream out, err;
    ASSERT_EQ(RunCli({command, "--help"}, out, err), kExitSuccess);
    std::map<std::string, int> listed;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
      // Option lines are those starting with two spaces and "--". The name runs up to the next
      // space, so "--to DIR" counts as "--to". With no space, find returns npos and substr takes
      // the rest of the line.
      if (line.rfind("  --", 0) == 0)
        ++listed[line.substr(2, line.find(' ', 2) - 2)];
    }
    EXPECT_FALSE(listed.empty()) << command;
    for (const auto& [option, times] : listed)
      EXPECT_EQ(times, 1) << command << " " << option;
    for (const std::string& option : absent)
      EXPECT_EQ(listed.count(option), 0u) << command << " " << option;
  }
  // The options added for the run's output are taken where they are listed.
  EXPECT_TRUE(Parse({"scan", "--name", "x", "--progress"}).progress);
  EXPECT_EQ(Parse({"scan", "--name", "x"}).name, "x");
  EXPECT_TRUE(Parse({"recover", "--to", "d", "--skip-existing", "--quiet"}).skip_existing);
  EXPECT_TRUE(Parse({"preview", "--id", "1", "--to", "f", "--quiet"}).quiet);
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
  // An empty list prints "[]" on one line, with no inner lines.
  WriteJson(empty, {});
  EXPECT_EQ(empty.str(), "[]\n");
}

TEST(RecordWriters, MissingValuesAreJsonNullAndEmptyCsvFields) {
  // std::monostate stands for a missing value.
  const std::vector<Record> records = {
      {{"created", std::monostate{}}, {"size", int64_t{3}}},
      {{"created", std::string("2020-01-01T12:00:00")}, {"size", int64_t{4}}},
  };
  std::ostringstream json, csv;
  WriteJson(json, records);
  WriteCsv(csv, records);
  EXPECT_EQ(json.str(),
            "[\n  {\"created\": null, \"size\": 3},\n  {\"created\": \"2020-01-01T12:00:00\", "
            "\"size\": 4}\n]\n");
  // CSV lines end in \r\n, the header is the records' keys, and a missing value is an empty field
  // between commas.
  EXPECT_EQ(csv.str(), "created,size\r\n,3\r\n2020-01-01T12:00:00,4\r\n");
}

// Records are handed to the stream in blocks: a listing larger than one block comes out whole.
TEST(RecordWriters, ListingsLargerThanABlockComeOutWhole) {
  std::ostringstream out;
  {
    // 30000 records of about 46 bytes each, so the output runs far past one block.
    RecordBlockWriter writer(out, RecordFormat::Csv, {"n", "text"});
    for (int64_t i = 0; i < 30000; ++i) {
      writer.Number(i);
      writer.Text(std::string(40, 'x'));
      writer.EndRecord();
    }
  }
  // out is read only after the inner scope closes, because the writer's destructor finishes the
  // output; reading earlier could miss the last block.
  const std::string text = out.str();
  // One header line plus 30000 records gives 30001 line ends. The next two checks confirm the last
  // record came through intact and the first record follows the header.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 30001);
  EXPECT_NE(text.find("\r\n29999," + std::string(40, 'x') + "\r\n"), std::string::npos);
  EXPECT_EQ(text.rfind("n,text\r\n0,", 0), 0u);
}

TEST(RecordWriters, CsvQuotesFieldsThatNeedIt) {
  std::ostringstream out;
  WriteCsv(
      out,
      {{{"name", std::string("a,b")}, {"path", std::string("say \"hi\"")}, {"size", int64_t{1}}}});
  // Fields holding a comma or a quote are wrapped in quotes, and inner quotes are doubled.
  EXPECT_EQ(out.str(), "name,path,size\r\n\"a,b\",\"say \"\"hi\"\"\",1\r\n");
}

// The object around a list: the partial flag, the list under its key, further members after it;
// CSV is the same rows without it.
TEST(RecordWriters, EnvelopeWrapsTheListInAnObject) {
  struct Case {
    // Holds the partial flag, the key the list goes under, and raw text added after the list
    // inside the object.
    JsonEnvelope envelope;
    int records;
    RecordFormat format;
    std::string expected;
  };
  // With no records the list prints as "[]" inline. The CSV case prints the same rows as without
  // an envelope, ignoring all three fields.
  const Case cases[] = {
      {{false, "entries", ""}, 0, RecordFormat::Json, "{\"partial\": false, \"entries\": []}\n"},
      {{true, "files", ", \"summary\": {\"n\": 2}"},
       2,
       RecordFormat::Json,
       "{\"partial\": true, \"files\": [\n  {\"n\": 0},\n  {\"n\": 1}\n], \"summary\": {\"n\": "
       "2}}\n"},
      {{true, "files", ", \"summary\": {}"}, 1, RecordFormat::Csv, "n\r\n0\r\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    {
      // The envelope is passed by pointer and stays alive for the writer's whole scope.
      RecordBlockWriter writer(out, c.format, {"n"}, &c.envelope);
      for (int i = 0; i < c.records; ++i) {
        writer.Number(i);
        writer.EndRecord();
      }
    }
    EXPECT_EQ(out.str(), c.expected);
  }
  // JsonObjectText prints one object on a single line, with std::monostate as null.
  EXPECT_EQ(JsonObjectText({{"a", int64_t{1}}, {"b", std::monostate{}}}),
            "{\"a\": 1, \"b\": null}");
}

}  // namespace
}  // namespace kestory::cli
