// kestory-cli scan and recover in the smart (content) mode, as a program, on the carving fixtures:
// the corpus of real files packed back to back, with random bytes between them, on a FAT32 volume
// whose boot sector and tables were zeroed, and on an NTFS volume formatted again after the files
// were deleted. Every file the manifest holds intact comes back byte-identical under its type's
// extension, or, for the types whose format does not say where the file ends, as the file's bytes
// followed only by what the measure may take in after them. Files matching no manifest file are
// counted as junk, and must be none where the layout leaves no room for any.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture_manifest.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

using testing::CommandOutput;
using testing::FixturePath;
using testing::ManifestFile;
using testing::Quoted;

struct CarvedType {
  const char* extension;  // the extension a restored file gets, lower case
};

// The carved type of a file by its extension.
const std::map<std::string, CarvedType> kTypes = {
    {"jpg", {"jpg"}},   {"png", {"png"}}, {"gif", {"gif"}}, {"bmp", {"bmp"}},   {"tif", {"tif"}},
    {"heic", {"heic"}}, {"raw", {"raw"}}, {"dng", {"raw"}}, {"arw", {"raw"}},   {"pef", {"raw"}},
    {"doc", {"doc"}},   {"xls", {"xls"}}, {"ppt", {"ppt"}}, {"docx", {"docx"}}, {"xlsx", {"xlsx"}},
    {"pptx", {"pptx"}}, {"odt", {"odt"}}, {"ods", {"ods"}}, {"odp", {"odp"}},   {"zip", {"zip"}},
    {"arj", {"arj"}},   {"rar", {"rar"}}, {"7z", {"7z"}},   {"pdf", {"pdf"}},
};

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : Lower(name.substr(dot + 1));
}

bool Noted(const ManifestFile& file, const std::string& token) {
  return (";" + file.note + ";").find(";" + token + ";") != std::string::npos;
}

std::string NoteValue(const ManifestFile& file, const std::string& key) {
  std::istringstream tokens(file.note);
  for (std::string token; std::getline(tokens, token, ';');) {
    if (token.starts_with(key + "="))
      return token.substr(key.size() + 1);
  }
  return "";
}

// The carved type of a file by its extension; null for a file of no carved type (the fillers).
const CarvedType* TypeOf(const ManifestFile& file) {
  auto type = kTypes.find(Extension(file.path));
  return type == kTypes.end() ? nullptr : &type->second;
}

// The extensions a restored copy may carry: the type's own, or the one the manifest's found_as
// note gives (a package whose first part is not the content-type list, found at its end record
// as a ZIP archive by a detector that tells the type by the first part only).
std::set<std::string> ExtensionsOf(const ManifestFile& file) {
  std::set<std::string> extensions = {TypeOf(file)->extension};
  const std::string found_as = NoteValue(file, "found_as");
  if (kTypes.count(found_as))
    extensions.insert(kTypes.at(found_as).extension);
  return extensions;
}

// Intact: contiguous data that nothing overwrote, in clusters the new file system leaves free,
// in a form its format allows (a directory at an odd offset is not: the walk rejects the file).
bool Intact(const ManifestFile& file) {
  for (const char* token :
       {"overwritten", "data_lost", "scattered", "fragmented", "in_use", "odd_directory"}) {
    if (Noted(file, token))
      return false;
  }
  return !(Noted(file, "resident") && Noted(file, "record_lost"));
}

struct Restored {
  std::string path;  // below the destination folder
  std::string name;
  int64_t size = 0;
  std::string sha256;
};

std::vector<Restored> RestoredFiles(const std::string& folder) {
  std::vector<Restored> files;
  std::istringstream sums(
      CommandOutput("cd " + Quoted(folder) + " && find . -type f -printf '%s %p\\n' | sort -k2"));
  for (std::string line; std::getline(sums, line);) {
    const size_t blank = line.find(' ');
    Restored file;
    file.size = std::stoll(line.substr(0, blank));
    file.name = line.substr(line.rfind('/') + 1);
    file.path = line.substr(blank + 3);
    file.sha256 = CommandOutput("sha256sum < " + Quoted(folder + "/" + file.path)).substr(0, 64);
    files.push_back(file);
  }
  return files;
}

// kestory-cli as a new user runs it.
std::string Cli() {
  return testing::FreshUserCli();
}

struct SmartCase {
  const char* image;
  const char* volume;  // the manifest volume that holds the files
  int max_junk;        // -1: reported only
};

const SmartCase kCases[] = {
    // Nothing but the files and zeros: every restored file must be one of them.
    {"smart_packed", "files", 0},
    // Random bytes between the files may look like a signature now and then.
    {"smart_gaps", "files", -1},
    // The folder clusters and the filler text hold no signature; the scattered JPEG's first
    // cluster, whose scan data runs on into the filler, may be carved as one junk file.
    {"smart_fat32", "old", 1},
    // The new system files and the old MFT records hold no signature.
    {"smart_ntfs", "old", 0},
};

std::string PrintCaseName(const ::testing::TestParamInfo<SmartCase>& info) {
  return info.param.image;
}

void PrintTo(const SmartCase& c, std::ostream* out) {
  *out << c.image;
}

class SmartFixtureTest : public ::testing::TestWithParam<SmartCase> {};

TEST_P(SmartFixtureTest, RestoresEveryIntactFileUnderItsType) {
  const SmartCase& c = GetParam();
  const std::string image = FixturePath(std::string(c.image) + ".img");
  struct stat info {};
  if (stat(image.c_str(), &info) != 0)
    GTEST_SKIP() << image << " is missing (build the fixtures target)";

  std::vector<ManifestFile> expected;
  std::set<std::string> known_sha;
  for (const ManifestFile& file :
       testing::ManifestFiles(FixturePath(std::string(c.image) + ".manifest"))) {
    known_sha.insert(file.sha256);
    if (TypeOf(file) != nullptr && Intact(file))
      expected.push_back(file);
  }
  ASSERT_GT(expected.size(), 0u) << "no intact file of a carved type in the manifest";

  testing::TempDir destination;
  const std::string command = Cli() + " recover --image " + Quoted(image) +
                              " --mode smart --types all --json --all --to " +
                              Quoted(destination.path()) + " 2>&1";
  const std::string output = CommandOutput(command);
  const std::vector<Restored> restored = RestoredFiles(destination.path());
  ASSERT_GT(restored.size(), 0u) << command << " restored nothing:\n" << output;

  std::set<size_t> accounted;  // restored files that are a manifest file
  for (size_t i = 0; i < restored.size(); ++i) {
    if (known_sha.count(restored[i].sha256))
      accounted.insert(i);
  }
  for (const ManifestFile& file : expected) {
    const CarvedType& type = *TypeOf(file);
    const std::set<std::string> extensions = ExtensionsOf(file);
    bool same = false, wrong_type = false;
    for (const Restored& r : restored) {
      if (r.sha256 == file.sha256)
        (extensions.count(Extension(r.name)) ? same : wrong_type) = true;
    }
    EXPECT_TRUE(same) << file.path << " (" << file.size << " bytes, " << type.extension
                      << ") is not restored"
                      << (wrong_type
                              ? " under its type (its bytes came back with another extension)"
                              : " byte-identical");
  }

  const size_t junk = restored.size() - accounted.size();
  RecordProperty("junk_files", static_cast<int>(junk));
  std::cout << c.image << ": " << restored.size() << " files restored, " << expected.size()
            << " intact in the manifest, " << junk << " junk\n";
  if (c.max_junk >= 0) {
    EXPECT_LE(junk, static_cast<size_t>(c.max_junk)) << "restored files that match no file:";
    if (junk > static_cast<size_t>(c.max_junk)) {
      for (size_t i = 0; i < restored.size(); ++i) {
        if (!accounted.count(i))
          ADD_FAILURE() << "junk: " << restored[i].name << " (" << restored[i].size << " bytes)";
      }
    }
  }
  if (HasFailure())
    ADD_FAILURE() << command << ":\n" << output.substr(0, 4000);
}

INSTANTIATE_TEST_SUITE_P(CarvingFixtures, SmartFixtureTest, ::testing::ValuesIn(kCases),
                         PrintCaseName);

// A scan for one type lists files of that type only, and finds every intact one.
TEST(SmartFixtureTypes, ScanForJpegListsOnlyJpegs) {
  const std::string image = FixturePath("smart_packed.img");
  struct stat info {};
  if (stat(image.c_str(), &info) != 0)
    GTEST_SKIP() << image << " is missing (build the fixtures target)";
  size_t jpegs = 0;
  for (const ManifestFile& file : testing::ManifestFiles(FixturePath("smart_packed.manifest")))
    jpegs += Extension(file.path) == "jpg";
  ASSERT_GT(jpegs, 0u);

  const std::string output =
      CommandOutput(Cli() + " scan --image " + Quoted(image) + " --mode smart --types jpg --json");
  std::vector<std::string> names;
  const std::regex name_field("\"name\": *\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), name_field);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
  }
  EXPECT_EQ(names.size(), jpegs) << output.substr(0, 2000);
  for (const std::string& name : names)
    EXPECT_EQ(Extension(name), "jpg") << name;
}

}  // namespace
}  // namespace kestory
