// Running the independent tools (sleuthkit, sha256sum, kestory-cli) from tests, and the fixture
// images' paths.
#pragma once

#include <string>

namespace kestory::testing {

// Standard output of a shell command ("" when it cannot be started).
std::string CommandOutput(const std::string& command);
// Whether every program named (blank-separated) is installed.
bool HaveTools(const std::string& names);
// text in single quotes for a shell command line (a quote inside is escaped).
std::string Quoted(const std::string& text);
// A file of the fixture folder the build made (tests/fixtures).
std::string FixturePath(const std::string& name);
// A disk image of the shared test data (../shared/testdata), given by its stored path
// ("ntfs/go-ntfs/charlie.dd.bz2"), decompressed (.gz, .bz2 or a .tgz of one image) once per
// program into a temporary folder, holes kept sparse. "" when it cannot be made.
std::string TestDataImage(const std::string& stored_path);

}  // namespace kestory::testing
