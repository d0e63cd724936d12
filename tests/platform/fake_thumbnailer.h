// A desktop thumbnailer made by a test: a temporary XDG data folder whose mime/globs2 maps "*.kst"
// to application/x-kestory-test and whose thumbnailers/test.thumbnailer runs a shell script
// written by the test. The script first records its arguments (one a line), and for its first
// argument when that is a file: the file's mode and a copy of its bytes; then it runs the test's
// commands. Folders with blanks in their names check the quoting on the way. While the object
// lives, XDG_DATA_HOME and XDG_DATA_DIRS point at it and the program counts as not root.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_thumbnailer.h"
#include "support/recording_front_end.h"

namespace kestory::testing {

// A 40 x 20 PNG filled with 0x3366CC (a palette picture, as ImageMagick writes one colour).
inline std::string SmallPng() {
  static constexpr unsigned char kBytes[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x14, 0x01, 0x03, 0x00, 0x00,
      0x00, 0xc5, 0x88, 0xed, 0xf8, 0x00, 0x00, 0x00, 0x03, 0x50, 0x4c, 0x54, 0x45, 0x33,
      0x66, 0xcc, 0x20, 0x22, 0x24, 0xa9, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54,
      0x08, 0xd7, 0x63, 0x60, 0x18, 0x18, 0x00, 0x00, 0x00, 0x78, 0x00, 0x01, 0xda, 0xed,
      0xa2, 0x57, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(kBytes), sizeof kBytes);
}

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)) {
    if (const char* old = getenv(name_.c_str()))
      old_ = old;
    Set(value);
  }
  ~ScopedEnvironment() { Set(old_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value)
      setenv(name_.c_str(), value->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  std::string name_;
  std::optional<std::string> old_;
};

class FakeThumbnailer {
 public:
  static constexpr std::string_view kMimeType = "application/x-kestory-test";

  // commands: the script's shell commands after the recording ($1, $2... are its arguments).
  // arguments: what follows the script's quoted path on the Exec line.
  explicit FakeThumbnailer(const std::string& commands,
                           const std::string& arguments = "%i %o %s %u",
                           std::string_view mime_type = kMimeType)
      : data_home_("XDG_DATA_HOME", root_.File("empty home")),
        data_dirs_("XDG_DATA_DIRS", root_.File("data dir")) {
    std::filesystem::create_directories(root_.File("empty home"));
    std::filesystem::create_directories(root_.File("data dir/mime"));
    std::filesystem::create_directories(CopyFolder());
    std::filesystem::create_directories(RecordFolder());
    std::filesystem::create_directories(root_.File("bin dir"));
    WriteFileBytes(root_.File("data dir/mime/globs2"),
                   "# globs for the tests\n50:application/x-kestory-test:*.kst\n");
    WriteFileBytes(SourcePng(), SmallPng());
    WriteFileBytes(Script(),
                   "#!/bin/sh\n"
                   "record='" +
                       RecordFolder() +
                       "'\n"
                       "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done"
                       " > \"$record/argv\"\n"
                       "if [ -f \"$1\" ]; then\n"
                       "  stat -c %a \"$1\" > \"$record/mode\"\n"
                       "  cat \"$1\" > \"$record/input\"\n"
                       "fi\n" +
                       commands + "\n");
    chmod(Script().c_str(), 0700);
    Install("test.thumbnailer", "[Thumbnailer Entry]\nTryExec=" + Script() + "\nExec=\"" +
                                    Script() + "\" " + arguments +
                                    "\nMimeType=" + std::string(mime_type) + ";\n");
    platform::SetRunningAsRootForTesting(false);
  }
  ~FakeThumbnailer() { platform::SetRunningAsRootForTesting(std::nullopt); }

  // Writes a .thumbnailer file into the data folder's thumbnailers folder.
  void Install(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(root_.File("data dir/thumbnailers"));
    WriteFileBytes(root_.File("data dir/thumbnailers/" + name), text);
  }

  std::string Root() const { return root_.path(); }
  std::string Script() const { return root_.File("bin dir/thumb nailer.sh"); }
  std::string SourcePng() const { return root_.File("source.png"); }
  std::string CopyFolder() const { return root_.File("copy folder"); }
  std::string RecordFolder() const { return root_.File("record"); }

  bool Ran() const { return std::filesystem::exists(RecordFolder() + "/argv"); }
  std::vector<std::string> Arguments() const {
    std::vector<std::string> lines;
    std::string text = ReadFileBytes(RecordFolder() + "/argv");
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }
  std::string InputMode() const { return ReadFileBytes(RecordFolder() + "/mode"); }
  std::string InputBytes() const { return ReadFileBytes(RecordFolder() + "/input"); }
  std::vector<std::string> CopyFolderEntries() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(CopyFolder()))
      names.push_back(item.path().filename().string());
    return names;
  }

 private:
  TempDir root_;
  ScopedEnvironment data_home_;
  ScopedEnvironment data_dirs_;
};

}  // namespace kestory::testing
