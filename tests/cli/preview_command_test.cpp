// kestory-cli preview as a new user whose session has no XDG_RUNTIME_DIR (a root shell, su, cron):
// the picture is drawn without Qt warning about the missing runtime folder on stderr.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "cli/cli_test_volume.h"
#include "cli/preview_png.h"

namespace kestory::testing {
namespace {

class PreviewCommandTest : public CliVolumeTest {
 protected:
  void SetUp() override {
    if (!NeedTools("convert"))
      return;
    if (!cli::CanPaintPreview())
      GTEST_SKIP() << "this kestory-cli is built without Qt 6 Gui";
    const std::string picture = work_.File("red.png");
    ASSERT_EQ(std::system(("convert -size 64x48 xc:red " + Quoted(picture)).c_str()), 0);
    CliTestFiles() = {{"red.png", "\\", 100, ReadFileBytes(picture)}};
    CliVolumeTest::SetUp();
  }
};

TEST_F(PreviewCommandTest, DrawsWithoutARuntimeFolderWarning) {
  ASSERT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);
  const std::string png = work_.File("preview.png");
  const std::string log = work_.File("stderr.txt");
  // Qt writes its warnings to the process's stderr: the preview runs in a child whose stderr is
  // a file.
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    const int status =
        cli::RunCli({"preview", "--image", image_, "--id", "0", "--to", png}, std::cout, std::cerr);
    std::cerr.flush();
    _exit(status);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  waitpid(child, &status, 0);
  const std::string errors = ReadFileBytes(log);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), cli::kExitSuccess) << errors;
  EXPECT_EQ(ReadFileBytes(png).substr(1, 3), "PNG");
  EXPECT_NE(errors.find("Preview written to"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("XDG_RUNTIME_DIR"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("QStandardPaths"), std::string::npos) << errors;
  EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);
}

}  // namespace
}  // namespace kestory::testing
