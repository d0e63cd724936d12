// kestory-cli drives and scan when the machine offers no readable drive: the reason is said and
// the exit status is 1, whatever the output format.
#include <gtest/gtest.h>

#include <sstream>

#include "app/texts.h"
#include "cli/cli_text_ids.h"
#include "cli/commands.h"
#include "disk/drives.h"
#include "platform/volumes.h"

namespace kestory::cli {
namespace {

TEST(DrivesCommand, NoReadableDriveIsAFailureWithTheReason) {
  platform::SetIncludeMachineDevices(false);  // this machine's devices stay out of sight
  platform::DetachAllImages();
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"drives"}, {"drives", "--json"}, {"scan"}}) {
    SCOPED_TRACE(args.size() == 1 ? args[0] : args[0] + " " + args[1]);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunCli(args, out, err), kExitFailure);
    EXPECT_NE(err.str().find(UiText(text::kCliNoDrives)), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(UiText(text::kCliNoReadableDrives)), std::string::npos);
    EXPECT_EQ(out.str(), "");
  }
  platform::SetIncludeMachineDevices(true);
  Drives.clear();
}

}  // namespace
}  // namespace kestory::cli
