// The desktop thumbnailer runner: globs2 and .thumbnailer reading, the Exec line's splitting and
// field codes, running a child with a time limit, and whole runs against a fake thumbnailer that
// records what it was given.
#include "platform/desktop_thumbnailer.h"
#include "platform/private_temp_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/shell_command.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake_thumbnailer.h"
#include "support/recording_front_end.h"

namespace kestory::platform {
namespace {

using kestory::testing::FakeThumbnailer;
using kestory::testing::ReadFileBytes;
using kestory::testing::ScopedEnvironment;
using kestory::testing::SmallPng;
using kestory::testing::TempDir;
using kestory::testing::WriteFileBytes;
using std::chrono::milliseconds;

// Creates each missing parent folder first, so paths such as user + "/mime/globs2" and bin/tool
// can be written straight into a fresh temporary root.
void WriteTextFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteFileBytes(path, text);
}

// The shebang lets the script be executed directly as a program, as RunWithTimeLimit and the fake
// thumbnailer's Exec line do, rather than passed to a shell.
void WriteScript(const std::string& path, const std::string& commands) {
  WriteTextFile(path, "#!/bin/sh\n" + commands + "\n");
  // Mode 0700 makes the script executable by its owner only; ResolveProgram and the TryExec checks
  // accept only executable files, which the plain "data" files written beside these scripts are
  // not.
  chmod(path.c_str(), 0700);
}

// Whether a process still runs (a zombie waiting for its parent does not).
bool ProcessRuns(const std::string& pid_text) {
  // The state letter follows the command name, which sits in parentheses and may itself contain
  // ')', so the last ')' is searched for; the letter is two characters past it, after one space.
  std::string stat = ReadFileBytes("/proc/" + pid_text + "/stat");
  size_t close_paren = stat.rfind(')');
  // When no ')' is found or nothing follows it, the process counts as gone; a 'Z' (zombie) also
  // counts as gone, since it no longer runs.
  return close_paren != std::string::npos && close_paren + 2 < stat.size() &&
         stat[close_paren + 2] != 'Z';
}

// Waits a little for a killed process to go.
bool ProcessEnds(const std::string& pid_text) {
  // Polls up to 100 times at 10 ms, about one second in all, then checks once more so the answer
  // reflects the state after the last sleep.
  for (int i = 0; i < 100 && ProcessRuns(pid_text); ++i)
    std::this_thread::sleep_for(milliseconds(10));
  return !ProcessRuns(pid_text);
}

// --- MIME types from globs2 ---------------------------------------------------------------------

TEST(DesktopThumbnailerMimeTypes, GlobsGiveTheTypeOfAnExtension) {
  TempDir root;
  const std::string user = root.File("user"), system = root.File("system");
  // The user folder holds a comment, a __NOGLOBS__ line that cancels text/x-dropped's globs in
  // later folders, a line with no fields, a non-numeric weight and a glob with a wildcard after
  // the suffix.
  WriteTextFile(user + "/mime/globs2",
                "# user globs\n"
                "50:text/x-user-tie:*.tie\n"
                "60:text/x-dropped:__NOGLOBS__\n"
                "not a glob line\n"
                "abc:text/x-bad-weight:*.bad\n"
                "50:text/x-wild:*.so.[0-9]*\n");
  // The system folder has three weights for *.dup, a tie with the user folder on *.tie, a
  // case-sensitive *.C flagged "cs" beside a weaker *.c, and both *.tar.gz and *.gz.
  WriteTextFile(system + "/mime/globs2",
                "50:application/x-kestory-test:*.kst\n"
                "40:text/x-low:*.dup\n"
                "80:text/x-high:*.dup\n"
                "30:text/x-lower:*.dup\n"
                "50:text/x-system-tie:*.tie\n"
                "50:text/x-dropped:*.drop\n"
                "50:text/x-upper-c:*.C:cs\n"
                "40:text/x-lower-c:*.c\n"
                "50:application/x-compressed-tar:*.tar.gz\n"
                "20:application/gzip:*.gz\n");
  // Order matters: the user folder comes first, so it wins when weights are equal and its
  // __NOGLOBS__ hides what the system folder says.
  const std::vector<std::string> folders{user, system};
  struct Case {
    const char* extension;
    const char* type;
  };
  const Case cases[] = {
      {".kst", "application/x-kestory-test"},
      {".KsT", "application/x-kestory-test"},  // case-insensitive glob
      {".dup", "text/x-high"},                 // highest weight, wherever it stands
      {".tie", "text/x-user-tie"},             // equal weight: the earlier folder
      {".drop", ""},                           // __NOGLOBS__ of an earlier folder
      {".C", "text/x-upper-c"},                // case-sensitive glob before a weaker one
      {".c", "text/x-lower-c"},
      {".gz", "application/gzip"},  // a name from the last dot never meets "*.tar.gz"
      {".bad", ""},                 // a line with a bad weight is skipped
      {".so", ""},                  // globs with wildcards past the suffix are not used
      {".none", ""},
      {"", ""},
      {".", ""},
  };
  // Each extension includes its leading dot; "" and "." name no type, so they yield the empty
  // string like an unknown one.
  for (const Case& test : cases)
    EXPECT_EQ(MimeTypeForExtension(folders, test.extension), test.type) << test.extension;
}

// Unset variables give the defaults from HOME; trailing slashes are trimmed; empty and relative
// entries are dropped; an empty XDG_DATA_DIRS falls back to its default list, as shown by the last
// case.
TEST(DesktopThumbnailerMimeTypes, DataFoldersComeFromTheEnvironment) {
  struct Case {
    std::optional<std::string> data_home;
    std::optional<std::string> data_dirs;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {"/home/u/.local/share", "/usr/local/share", "/usr/share"}},
      {"/x/home/", "/a/:/b", {"/x/home", "/a", "/b"}},
      {"relative", "::relative:/c", {"/home/u/.local/share", "/c"}},
      {"/x", "", {"/x", "/usr/local/share", "/usr/share"}},
  };
  // HOME is fixed so the default data home is always "/home/u/.local/share" whatever the machine
  // has.
  ScopedEnvironment home("HOME", "/home/u");
  for (const Case& test : cases) {
    ScopedEnvironment data_home("XDG_DATA_HOME", test.data_home);
    // A nullopt value unsets the variable for this case, which is how the defaults are reached.
    ScopedEnvironment data_dirs("XDG_DATA_DIRS", test.data_dirs);
    EXPECT_EQ(XdgDataFolders(), test.folders)
        << test.data_home.value_or("(unset)") << " | " << test.data_dirs.value_or("(unset)");
  }
}

// --- The Exec line ------------------------------------------------------------------------------

TEST(DesktopThumbnailerExecLine, SplitsLikeADesktopEntryWithoutAShell) {
  using Arguments = std::vector<std::string>;
  // A nullopt result means the whole line is refused, unlike an empty list, which a blank line
  // gives.
  struct Case {
    const char* exec;
    std::optional<Arguments> arguments;
  };
  const Case cases[] = {
      {"prog  -s %s\t%u %o", Arguments{"prog", "-s", "%s", "%u", "%o"}},
      {"\"/opt/my tools/thumb\" %i", Arguments{"/opt/my tools/thumb", "%i"}},
      {"prog \"say \\\"hi\\\" \\$HOME \\`x\\` \\\\\"",
       Arguments{"prog", "say \"hi\" $HOME `x` \\"}},
      {"prog a\\ b \"\"", Arguments{"prog", "a b", ""}},
      {"prog ; rm -rf x $(id) `id` | cat > f &",
       Arguments{"prog", ";", "rm", "-rf", "x", "$(id)", "`id`", "|", "cat", ">", "f", "&"}},
      {"prog --out=\"a b\"c", Arguments{"prog", "--out=a bc"}},
      {"   ", Arguments{}},
      {"prog \"unterminated", std::nullopt},
      {"prog trailing\\", std::nullopt},
  };
  for (const Case& test : cases)
    EXPECT_EQ(SplitExecLine(test.exec), test.arguments) << test.exec;
}

TEST(DesktopThumbnailerExecLine, FieldCodesTakeTheirValues) {
  // The paths contain a space, so %u must percent-encode it while %i and %o keep it as it is.
  const ThumbnailerFields fields{"/tmp/a b/VTLx.kst", "/tmp/a b/VTLy.png", 300};
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> expanded;
  };
  // %s is the size, %i the input path, %o the output path, %u the input as a file URI and %% a
  // literal percent; "%%i" therefore becomes "%i" and is not expanded again.
  const Case cases[] = {
      {{"t", "-s", "%s", "%i", "%o"}, {"t", "-s", "300", "/tmp/a b/VTLx.kst", "/tmp/a b/VTLy.png"}},
      {{"t", "%u"}, {"t", "file:///tmp/a%20b/VTLx.kst"}},
      {{"t", "--in=%i", "100%%", "%%i"}, {"t", "--in=/tmp/a b/VTLx.kst", "100%", "%i"}},
      // Codes a thumbnailer has no value for go, with an argument that was nothing else.
      {{"t", "%f", "%U", "x%cy", "%"}, {"t", "xy"}},
  };
  for (const Case& test : cases)
    EXPECT_EQ(ExpandFieldCodes(test.arguments, fields), test.expanded);
  // A value is put in as it is: field codes in a file name are not read again.
  const ThumbnailerFields odd_names{"/tmp/VTLx.k%o", "/tmp/%i.png", 300};
  // Substitution happens once: "%o" inside the input name stays literal, and in the URI its '%' is
  // encoded as "%25".
  EXPECT_EQ(
      ExpandFieldCodes({"t", "%i", "%o", "%u"}, odd_names),
      (std::vector<std::string>{"t", "/tmp/VTLx.k%o", "/tmp/%i.png", "file:///tmp/VTLx.k%25o"}));
}

// Letters, digits, '~', '_', '-', '.' and '/' stay; every other byte is written as %XX in upper
// case, so the two UTF-8 bytes of one character become "%C3%BC".
TEST(DesktopThumbnailerExecLine, FileUriEncodesEverythingButPlainCharacters) {
  EXPECT_EQ(FileUri("/tmp/a b/\xc3\xbc#?%&;'\"x~_-.kst"),
            "file:///tmp/a%20b/%C3%BC%23%3F%25%26%3B%27%22x~_-.kst");
}

// --- .thumbnailer files -------------------------------------------------------------------------

TEST(DesktopThumbnailerEntries, ReadsTheThumbnailerGroupWithItsEscapes) {
  TempDir root;
  const std::string folder = root.File("share");
  // Only the [Thumbnailer Entry] group counts, localized keys like Exec[de] are ignored, and the
  // first plain Exec wins over "second"; spaces around '=' are trimmed.
  WriteTextFile(folder + "/thumbnailers/one.thumbnailer",
                "# comment\n"
                "[Desktop Entry]\n"
                "Exec=wrong-group %i\n"
                "[Thumbnailer Entry]\n"
                "TryExec = /bin/sh\n"
                "Exec[de]=localized %i\n"
                "Exec = /bin/sh \"with\\sblank\" \"back\\\\\\\\slash\" %o\n"
                "Exec=second %i\n"
                "MimeType= image/x-one ; application/x-Two;;\n");
  // Files without the .thumbnailer suffix are not read, even with a valid group.
  WriteTextFile(folder + "/thumbnailers/not-a-thumbnailer.txt",
                "[Thumbnailer Entry]\nExec=/bin/sh\nMimeType=x/y;\n");
  // An Exec line that cannot be split and an entry without MimeType are both dropped, leaving only
  // one.thumbnailer.
  WriteTextFile(folder + "/thumbnailers/unterminated.thumbnailer",
                "[Thumbnailer Entry]\nExec=/bin/sh \"open\nMimeType=x/y;\n");
  WriteTextFile(folder + "/thumbnailers/no-type.thumbnailer",
                "[Thumbnailer Entry]\nExec=/bin/sh\n");

  std::vector<ThumbnailerEntry> entries = LoadThumbnailers({folder});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].try_exec, "/bin/sh");
  EXPECT_EQ(entries[0].exec_arguments,
            (std::vector<std::string>{"/bin/sh", "with blank", "back\\slash", "%o"}));
  // MimeType is split on ';', items are trimmed and empty ones dropped, but their case is kept as
  // written.
  EXPECT_EQ(entries[0].mime_types, (std::vector<std::string>{"image/x-one", "application/x-Two"}));
  // Lookup by type ignores case: "application/x-two" finds the entry listing "application/x-Two".
  EXPECT_EQ(ThumbnailerForType(entries, "application/x-two"), &entries[0]);
  EXPECT_EQ(ThumbnailerForType(entries, "image/x-other"), nullptr);
}

TEST(DesktopThumbnailerEntries, TheFirstUsableThumbnailerOfTheTypeWins) {
  TempDir root;
  const std::string user = root.File("user"), system = root.File("system");
  const std::string tool = root.File("bin/tool");
  WriteScript(tool, "exit 0");
  const std::string not_executable = root.File("bin/plain");
  WriteTextFile(not_executable, "data");
  // Builds an entry whose Exec is the program followed by " %i %o"; TryExec is written only when
  // one is given.
  auto entry = [](const std::string& try_exec, const std::string& exec, const std::string& type) {
    return "[Thumbnailer Entry]\n" + (try_exec.empty() ? "" : "TryExec=" + try_exec + "\n") +
           "Exec=" + exec + " %i %o\nMimeType=" + type + ";\n";
  };
  // Files are taken by name within a folder; a name in the user's folder hides the system's.
  WriteTextFile(system + "/thumbnailers/a-missing-tryexec.thumbnailer",
                entry(root.File("bin/absent"), tool, "x/t"));
  // Here no TryExec is set, so the Exec program itself is checked and found absent.
  WriteTextFile(system + "/thumbnailers/b-missing-program.thumbnailer",
                entry("", root.File("bin/absent"), "x/t"));
  WriteTextFile(system + "/thumbnailers/c-not-executable.thumbnailer",
                entry(not_executable, tool, "x/t"));
  // Entries are tried in name order, and the first three are unusable (missing TryExec, missing
  // program, non-executable TryExec), so d-usable is chosen ahead of e-later.
  WriteTextFile(system + "/thumbnailers/d-usable.thumbnailer", entry(tool, tool, "x/t"));
  WriteTextFile(system + "/thumbnailers/e-later.thumbnailer", entry("", tool, "x/t"));
  WriteTextFile(system + "/thumbnailers/hidden.thumbnailer", entry("", tool, "x/hidden"));
  // Same file name as in the system folder: the user's copy replaces it, so only x/user is offered
  // and x/hidden disappears.
  WriteTextFile(user + "/thumbnailers/hidden.thumbnailer", entry("", tool, "x/user"));

  std::vector<ThumbnailerEntry> entries = LoadThumbnailers({user, system});
  const ThumbnailerEntry* chosen = ThumbnailerForType(entries, "x/t");
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(std::filesystem::path(chosen->file).filename(), "d-usable.thumbnailer");
  EXPECT_NE(ThumbnailerForType(entries, "x/user"), nullptr);
  EXPECT_EQ(ThumbnailerForType(entries, "x/hidden"), nullptr);
}

TEST(DesktopThumbnailerEntries, ProgramsResolveOnlyToExecutableFilesInAbsoluteFolders) {
  TempDir root;
  WriteScript(root.File("bin/tool"), "exit 0");
  WriteTextFile(root.File("bin/plain"), "data");
  WriteScript(root.File("cwd/local-tool"), "exit 0");
  // PATH starts with an empty and a relative entry, which must not send the search into the
  // current folder; the trailing slash on the real folder must still work.
  ScopedEnvironment path("PATH", ":relative:" + root.File("bin") + "/");
  std::filesystem::path previous = std::filesystem::current_path();
  // Moving into cwd puts local-tool where a current-folder search would find it, proving none is
  // done.
  std::filesystem::current_path(root.File("cwd"));
  struct Case {
    std::string program;
    std::string resolved;
  };
  const Case cases[] = {
      {"tool", root.File("bin/tool")},
      {root.File("bin/tool"), root.File("bin/tool")},
      {"plain", ""},           // not executable
      {"local-tool", ""},      // the current folder is never searched
      {"./local-tool", ""},    // nor are relative paths taken
      {root.File("bin"), ""},  // a folder
      {"", ""},
  };
  for (const Case& test : cases)
    EXPECT_EQ(ResolveProgram(test.program), test.resolved) << test.program;
  // Restores the working folder for later tests; the EXPECTs above do not return early, so this
  // always runs.
  std::filesystem::current_path(previous);
}

// --- Running a child ----------------------------------------------------------------------------

// The time limit of the runs that must end by themselves: ample on a loaded machine.
constexpr milliseconds kAmpleLimit{10000};
// The time limit of the runs that must be killed.
constexpr milliseconds kShortLimit{300};

TEST(DesktopThumbnailerChild, EndsAreTold) {
  TempDir root;
  struct Case {
    const char* commands;
    ChildEnd end;
  };
  // A child killed by a signal counts as Failed, not TimedOut; only the runner's own limit gives
  // TimedOut.
  const Case cases[] = {
      {"exit 0", ChildEnd::Succeeded},
      {"exit 3", ChildEnd::Failed},
      {"kill -KILL $$", ChildEnd::Failed},
      {"sleep 30", ChildEnd::TimedOut},
  };
  for (const Case& test : cases) {
    const std::string script = root.File("child.sh");
    WriteScript(script, test.commands);
    // Only the sleeping child gets the 300 ms limit; the others get 10 s, so a slow machine cannot
    // turn them into time-outs.
    const milliseconds limit = test.end == ChildEnd::TimedOut ? kShortLimit : kAmpleLimit;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunWithTimeLimit(script, {script}, limit), test.end) << test.commands;
    // Ended at the limit, not at the child's own end 30 s on (room for a loaded machine).
    EXPECT_LT(std::chrono::steady_clock::now() - start, limit + milliseconds(20000))
        << test.commands;
  }
  // A program that does not exist cannot be started, which is reported apart from a failed run.
  EXPECT_EQ(RunWithTimeLimit(root.File("absent"), {"absent"}, kShortLimit), ChildEnd::NotStarted);
}

TEST(DesktopThumbnailerChild, NothingTheChildStartedOutlivesIt) {
  TempDir root;
  struct Case {
    const char* commands;
    ChildEnd end;
  };
  // A background process left behind at a normal end, and one still running at the time limit.
  const Case cases[] = {
      {"sleep 30 & echo $! > \"$1\"; exit 0", ChildEnd::Succeeded},
      {"sleep 30 & echo $! > \"$1\"; wait", ChildEnd::TimedOut},
  };
  // The pid file is passed as "$1"; the shell's background sleep writes its own process number
  // there before the child ends or is killed.
  for (const Case& test : cases) {
    const std::string script = root.File("child.sh"), pid_file = root.File("pid");
    std::filesystem::remove(pid_file);
    WriteScript(script, test.commands);
    // One second gives the shell time to start the sleep and write its number before the limit
    // kills it.
    const milliseconds limit = test.end == ChildEnd::TimedOut ? milliseconds(1000) : kAmpleLimit;
    EXPECT_EQ(RunWithTimeLimit(script, {script, pid_file}, limit), test.end);
    std::string pid = ReadFileBytes(pid_file);
    // echo ends the number with a newline, which /proc paths must not contain.
    while (!pid.empty() && pid.back() == '\n')
      pid.pop_back();
    ASSERT_FALSE(pid.empty()) << test.commands;
    // The 30 s sleep must be gone within about a second after the run returns, in both the normal
    // end and the time-out.
    EXPECT_TRUE(ProcessEnds(pid)) << test.commands;
  }
}

TEST(DesktopThumbnailerChild, SeesOnlyNullStreamsAndNoOtherDescriptor) {
  TempDir root;
  const std::string marker = root.File("marker");
  WriteFileBytes(marker, "x");
  // Left inheritable on purpose: the child must still not see it, so the runner closes it itself.
  int inherited = open(marker.c_str(), O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(inherited, 0);
  const std::string script = root.File("child.sh"), record = root.File("record");
  // readlink reads the shell's own descriptors; run in the background, its redirection is made
  // in the background process only (a shell may redirect a foreground command in itself).
  WriteScript(script, "readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2 /proc/$$/fd/" +
                          std::to_string(inherited) + " > \"$1\" & wait $!; exit 0");
  EXPECT_EQ(RunWithTimeLimit(script, {script, record}, kAmpleLimit), ChildEnd::Succeeded);
  close(inherited);
  // Exactly three lines: readlink prints nothing for the fourth descriptor, so it was not open in
  // the child, and standard input, output and error all point to /dev/null.
  EXPECT_EQ(ReadFileBytes(record), "/dev/null\n/dev/null\n/dev/null\n");
}

// --- The temporary folder -----------------------------------------------------------------------

TEST(PrivateTemporaryFolders, RuntimeFolderThenTmpdirThenTmp) {
  TempDir root;
  const std::string runtime = root.File("run"), tmpdir = root.File("tmp");
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(tmpdir);
  struct Case {
    std::optional<std::string> runtime;
    std::optional<std::string> tmpdir;
    std::vector<std::string> bases;
  };
  const Case cases[] = {
      {runtime, tmpdir, {runtime, tmpdir, "/tmp"}},
      {runtime + "/", std::nullopt, {runtime, "/tmp"}},
      {std::nullopt, tmpdir, {tmpdir, "/tmp"}},
      {root.File("absent"), "relative/tmp", {"/tmp"}},
      {"/tmp", "/tmp/", {"/tmp"}},
  };
  for (const Case& test : cases) {
    ScopedEnvironment runtime_environment("XDG_RUNTIME_DIR", test.runtime);
    ScopedEnvironment tmpdir_environment("TMPDIR", test.tmpdir);
    EXPECT_EQ(TemporaryFolderBases(), test.bases) << test.runtime.value_or("-");
  }
}

TEST(PrivateTemporaryFolders, MadePrivateAndRefusedWhenOthersCanEnter) {
  TempDir root;
  // The folder is named after the effective user id, so each user gets their own under the same
  // base.
  const std::string expected = root.File("kestory-" + std::to_string(geteuid()));
  // A trailing slash on the base gives the same path as without it.
  EXPECT_EQ(PrivateTemporaryFolder(root.path() + "/"), expected);
  struct stat info {};
  ASSERT_EQ(lstat(expected.c_str(), &info), 0);
  // Checked with lstat so the mode is that of the folder itself; 0700 keeps other users out.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(PrivateTemporaryFolder(root.path()), expected);  // an existing one is reused

  chmod(expected.c_str(), 0755);
  // Once others may enter (0755), the existing folder is refused rather than reused or repaired.
  EXPECT_EQ(PrivateTemporaryFolder(root.path()), std::nullopt);
  // A link planted in its place is not followed.
  TempDir other;
  std::filesystem::remove(expected);
  std::filesystem::create_directory_symlink(other.path(), expected);
  // A symbolic link named like the folder is refused even though it points to a real folder.
  EXPECT_EQ(PrivateTemporaryFolder(root.path()), std::nullopt);
  // A base that does not exist yields nothing; the missing parents are not created.
  EXPECT_EQ(PrivateTemporaryFolder(root.File("absent/deeper")), std::nullopt);
}

// --- Whole runs against the fake thumbnailer -----------------------------------------------------

const char kCopyPng[] = "cp \"$(dirname \"$record\")/source.png\" \"$2\"";

// folder + "VTL" + six letters or digits (mkstemp's) + suffix.
bool IsTemporaryName(const std::string& path, const std::string& folder,
                     const std::string& suffix) {
  // The name is exactly prefix, six mkstemp characters, then the suffix; checking the size first
  // keeps the iterator range below inside the string.
  const std::string prefix = folder + "VTL";
  if (path.size() != prefix.size() + 6 + suffix.size() || !path.starts_with(prefix) ||
      !path.ends_with(suffix))
    return false;
  return std::all_of(path.begin() + prefix.size(), path.begin() + prefix.size() + 6,
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

std::string Data() {
  // The embedded NUL, 0x01 and 0xff check that the copy is byte-exact; sizeof minus one drops only
  // the terminating NUL, keeping the embedded one.
  static constexpr char kData[] = "first line\n\0\x01\xff binary tail";
  return std::string(kData, sizeof kData - 1);
}

TEST(DesktopThumbnailerRun, TheThumbnailerGetsAPrivateCopyAndItsPngComesBack) {
  FakeThumbnailer fake(kCopyPng);
  ThumbnailResult result = MakeDesktopThumbnail(".kst", Data(), fake.CopyFolder());
  ASSERT_EQ(result.outcome, ThumbnailOutcome::Made);
  EXPECT_EQ(result.png, SmallPng());

  // The fake's default Exec gives four arguments in the order input, output, size, URI.
  std::vector<std::string> arguments = fake.Arguments();
  ASSERT_EQ(arguments.size(), 4u);
  const std::string folder = fake.CopyFolder() + "/";
  EXPECT_TRUE(IsTemporaryName(arguments[0], folder, ".kst")) << arguments[0];
  EXPECT_TRUE(IsTemporaryName(arguments[1], folder, ".png")) << arguments[1];
  EXPECT_EQ(arguments[2], "300");
  EXPECT_EQ(arguments[3], FileUri(arguments[0]));
  // The copy folder's name contains a space, so the URI carries it as %20.
  EXPECT_NE(arguments[3].find("copy%20folder"), std::string::npos);
  EXPECT_EQ(fake.InputBytes(), Data());
  // The input copy is readable and writable by its owner only.
  EXPECT_EQ(fake.InputMode(), "600\n");
  // Both the input copy and the output file are removed once the PNG is read.
  EXPECT_TRUE(fake.CopyFolderEntries().empty());
}

TEST(DesktopThumbnailerRun, OutputThatIsNoPngIsRefusedAndEverythingIsRemoved) {
  struct Case {
    std::string commands;
    ThumbnailOutcome outcome;
  };
  // Output replaced by a FIFO, a symbolic link or a folder, or removed, gives NoOutput; a PNG
  // signature followed by 5 MB of zeros gives OutputTooLarge; a failed or killed thumbnailer gives
  // ThumbnailerFailed even after copying a valid PNG.
  const Case cases[] = {
      {"exit 0", ThumbnailOutcome::NoOutput},
      {"printf 'GIF89a not a png' > \"$2\"", ThumbnailOutcome::NotPng},
      {std::string(kCopyPng) + "; exit 1", ThumbnailOutcome::ThumbnailerFailed},
      {std::string(kCopyPng) + "; kill -KILL $$", ThumbnailOutcome::ThumbnailerFailed},
      {"rm \"$2\"; mkfifo \"$2\"", ThumbnailOutcome::NoOutput},
      {"rm \"$2\"; ln -s \"$(dirname \"$record\")/source.png\" \"$2\"", ThumbnailOutcome::NoOutput},
      {"rm \"$2\"; mkdir \"$2\"", ThumbnailOutcome::NoOutput},
      {"{ printf '\\211PNG\\r\\n\\032\\n'; head -c 5000000 /dev/zero; } > \"$2\"",
       ThumbnailOutcome::OutputTooLarge},
      {"rm \"$1\" \"$2\"", ThumbnailOutcome::NoOutput},
  };
  for (const Case& test : cases) {
    FakeThumbnailer fake(test.commands);
    ThumbnailResult result = MakeDesktopThumbnail(".kst", Data(), fake.CopyFolder());
    EXPECT_EQ(result.outcome, test.outcome) << test.commands;
    EXPECT_TRUE(result.png.empty()) << test.commands;
    EXPECT_TRUE(fake.Ran()) << test.commands;
    std::vector<std::string> left = fake.CopyFolderEntries();
    // The streamed message, and so left.front(), is evaluated only when the expectation fails,
    // that is when left is not empty.
    EXPECT_TRUE(left.empty()) << test.commands << ": " << left.front();
  }
}

TEST(DesktopThumbnailerRun, RefusalsRunNothing) {
  struct Case {
    std::string extension;
    bool root = false;
    std::string listed_type = std::string(FakeThumbnailer::kMimeType);
    ThumbnailOutcome outcome;
  };
  // Refused before anything runs: running as root; an extension with '/', a path, an embedded NUL,
  // more than 16 bytes (".kst" plus 13 'x' is 17), no leading dot or nothing at all; an unknown
  // type; a type no thumbnailer lists.
  const Case cases[] = {
      {".kst", true, std::string(FakeThumbnailer::kMimeType), ThumbnailOutcome::RunningAsRoot},
      {".k/st", false, std::string(FakeThumbnailer::kMimeType), ThumbnailOutcome::BadExtension},
      {"/../../x.kst", false, std::string(FakeThumbnailer::kMimeType),
       ThumbnailOutcome::BadExtension},
      {std::string(".k\0st", 5), false, std::string(FakeThumbnailer::kMimeType),
       ThumbnailOutcome::BadExtension},
      {".kst" + std::string(13, 'x'), false, std::string(FakeThumbnailer::kMimeType),
       ThumbnailOutcome::BadExtension},
      {"kst", false, std::string(FakeThumbnailer::kMimeType), ThumbnailOutcome::BadExtension},
      {"", false, std::string(FakeThumbnailer::kMimeType), ThumbnailOutcome::BadExtension},
      {".unknown", false, std::string(FakeThumbnailer::kMimeType), ThumbnailOutcome::NoMimeType},
      {".kst", false, "application/x-other", ThumbnailOutcome::NoThumbnailer},
  };
  for (const Case& test : cases) {
    // The fake lists test.listed_type, so the last case can keep the glob for .kst while no
    // thumbnailer claims its type.
    FakeThumbnailer fake(kCopyPng, "%i %o %s %u", test.listed_type);
    if (test.root)
      SetRunningAsRootForTesting(true);
    ThumbnailResult result = MakeDesktopThumbnail(test.extension, Data(), fake.CopyFolder());
    EXPECT_EQ(result.outcome, test.outcome) << test.extension;
    EXPECT_FALSE(fake.Ran()) << test.extension;
    // A refusal must also leave no copy of the data in the copy folder.
    EXPECT_TRUE(fake.CopyFolderEntries().empty()) << test.extension;
  }
}

TEST(DesktopThumbnailerRun, AnExtensionOfSixteenBytesAndAnyCaseIsKept) {
  FakeThumbnailer fake(kCopyPng);
  // An empty .thumbnailer file is skipped rather than ending the search.
  fake.Install("long.thumbnailer", "");  // an empty file among the thumbnailers is passed over
  // Adds a glob for ".abcdefghijklmno", one dot and fifteen letters, exactly the 16 bytes allowed.
  WriteFileBytes(fake.Root() + "/data dir/mime/globs2",
                 "50:application/x-kestory-test:*.kst\n"
                 "50:application/x-kestory-test:*.abcdefghijklmno\n");
  for (const char* extension : {".KST", ".abcdefghijklmno"}) {
    EXPECT_EQ(MakeDesktopThumbnail(extension, Data(), fake.CopyFolder()).outcome,
              ThumbnailOutcome::Made)
        << extension;
    // The copy keeps the extension as given, upper-case ".KST" included, even though the glob
    // match ignored case.
    EXPECT_TRUE(fake.Arguments().at(0).ends_with(extension)) << extension;
  }
}

TEST(DesktopThumbnailerRun, ShellMetacharactersReachTheThumbnailerAsPlainArguments) {
  TempDir elsewhere;
  const std::string pwned = elsewhere.File("pwned");
  // Every shell metacharacter sits in the Exec line itself; split without a shell, each word
  // reaches the fake as an argument of its own.
  FakeThumbnailer fake(kCopyPng, "%i %o ; touch " + pwned + " $(touch " + pwned + ") `touch " +
                                     pwned + "` | tee " + pwned + " && x");
  ASSERT_EQ(MakeDesktopThumbnail(".kst", Data(), fake.CopyFolder()).outcome,
            ThumbnailOutcome::Made);
  std::vector<std::string> arguments = fake.Arguments();
  // Two expanded paths plus the twelve literal words after them.
  ASSERT_EQ(arguments.size(), 14u);
  EXPECT_EQ(std::vector<std::string>(arguments.begin() + 2, arguments.end()),
            (std::vector<std::string>{";", "touch", pwned, "$(touch", pwned + ")", "`touch",
                                      pwned + "`", "|", "tee", pwned, "&&", "x"}));
  // No shell ran any of the touch commands, so the file was never made.
  EXPECT_FALSE(std::filesystem::exists(pwned));
}

TEST(DesktopThumbnailerRun, AThumbnailerInstalledLaterIsFound) {
  FakeThumbnailer fake(kCopyPng, "%i %o", "application/x-not-yet");
  // At first the only thumbnailer lists another type, so none is found for .kst.
  EXPECT_EQ(MakeDesktopThumbnail(".kst", Data(), fake.CopyFolder()).outcome,
            ThumbnailOutcome::NoThumbnailer);
  fake.Install("zz-later.thumbnailer", "[Thumbnailer Entry]\nExec=\"" + fake.Script() +
                                           "\" %i %o\nMimeType=application/x-kestory-test\n");
  // The file installed after the first call is found by the second, so the thumbnailer list is
  // read again on each call.
  EXPECT_EQ(MakeDesktopThumbnail(".kst", Data(), fake.CopyFolder()).outcome,
            ThumbnailOutcome::Made);
}

TEST(DesktopThumbnailerRun, ACopyThatCannotBeMadeRunsNothing) {
  FakeThumbnailer fake(kCopyPng);
  // The copy folder does not exist, so the data cannot be copied and the thumbnailer is never
  // started.
  EXPECT_EQ(MakeDesktopThumbnail(".kst", Data(), fake.Root() + "/absent").outcome,
            ThumbnailOutcome::CopyFailed);
  EXPECT_FALSE(fake.Ran());
}

TEST(DesktopThumbnailerRun, ARealThumbnailerDrawsATiff) {
  // Needs ImageMagick's convert to draw the TIFF; without it the test returns with nothing
  // checked.
  if (!testing::NeedTools("convert"))
    return;
  TempDir root;
  // The user data home points to a folder that does not exist and XDG_DATA_DIRS is unset, so only
  // the system's default folders supply thumbnailers and MIME globs.
  ScopedEnvironment data_home("XDG_DATA_HOME", root.File("empty"));
  ScopedEnvironment data_dirs("XDG_DATA_DIRS", std::nullopt);
  if (ThumbnailerForType(LoadThumbnailers(XdgDataFolders()), "image/tiff") == nullptr)
    GTEST_SKIP() << "no thumbnailer for image/tiff is installed";
  const std::string tiff = root.File("picture.tif");
  ASSERT_EQ(std::system(("convert -size 640x480 gradient:red-blue '" + tiff + "'").c_str()), 0);
  // Forced off so that running the tests as root does not lead to the RunningAsRoot refusal.
  SetRunningAsRootForTesting(false);
  ThumbnailResult result = MakeDesktopThumbnail(".tif", ReadFileBytes(tiff), root.path());
  // nullopt puts back the real root check for later tests.
  SetRunningAsRootForTesting(std::nullopt);
  ASSERT_EQ(result.outcome, ThumbnailOutcome::Made);
  EXPECT_TRUE(result.png.starts_with("\x89PNG\r\n\x1a\n"));
  std::filesystem::remove(tiff);
  // With the TIFF removed, an empty root shows that the run left neither its copy nor its output
  // behind.
  EXPECT_TRUE(std::filesystem::is_empty(root.path()));
}

}  // namespace
}  // namespace kestory::platform
