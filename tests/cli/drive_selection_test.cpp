// The drives a command takes when none is named: removable drives and image volumes of the
// list's own preselection, never a fixed disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands.h"

namespace kestory::cli {
namespace {

// in_image defaults to false, so most cases describe a drive of the machine itself.
DriveInfo Drive(char letter, int32_t media_kind, bool selected, bool in_image = false) {
  DriveInfo drive;
  drive.Letter = letter;
  drive.MediaKind = media_kind;
  drive.Selected = selected;
  drive.InImageFile = in_image;
  return drive;
}

TEST(DefaultSelection, KeepsRemovableDrivesAndImagesAndDropsFixedDisks) {
  struct Case {
    const char* what;
    std::vector<DriveInfo> drives;
    std::vector<bool> selected;
    bool any;
  };
  // The fourth case shows that a fixed area is dropped even inside an image, while the image's
  // removable volume stays. The last case shows that nothing unticked is ever ticked.
  const Case cases[] = {
      {"the system disk the list fell back to", {Drive('c', kMediaFixed, true)}, {false}, false},
      {"a USB stick beside the system disk",
       {Drive('c', kMediaFixed, false), Drive('d', kMediaRemovable, true)},
       {false, true},
       true},
      {"a floppy the list ticked", {Drive('a', kMediaFloppy, true)}, {true}, true},
      {"an image's volume and its unallocated area",
       {Drive('c', kMediaRemovable, true, true), Drive('?', kMediaFixed, true, true)},
       {true, false},
       true},
      {"an unticked removable drive stays unticked",
       {Drive('d', kMediaRemovable, false)},
       {false},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<DriveInfo> drives = c.drives;
    // Returns whether any drive remains selected after fixed disks are cleared, and changes
    // Selected on the drives in place.
    EXPECT_EQ(DefaultSelection(drives), c.any);
    for (size_t i = 0; i < drives.size(); ++i)
      EXPECT_EQ(drives[i].Selected, c.selected[i]) << i;
  }
}

}  // namespace
}  // namespace kestory::cli
