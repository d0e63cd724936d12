// The previewer registry and dispatcher, the fitted picture size, the hex view, and fetching a
// file's bytes through its kind's data routine within the size limits.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "preview/fetch_preview.h"
#include "preview/prefix_stream.h"
#include "preview/preview_registry.h"
#include "restore/data_routines.h"

namespace kestory {
namespace {

// Builds a work area whose renderer, when run, appends name to *drawn. A probe returns it to
// accept data, so the vector behind drawn must outlive the work area.
std::unique_ptr<tWorkAreaData> AcceptingWorkArea(std::vector<std::string>* drawn,
                                                 std::string name) {
  auto work = std::make_unique<tWorkAreaData>();
  work->Renderer = [drawn, name](PreviewBitmap&, tWorkAreaData&) { drawn->push_back(name); };
  return work;
}

// Clears the registry before and after each test so registrations never carry over, and resets
// AdminMode because one test turns it on.
class PreviewRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearPreviewMethods(); }
  void TearDown() override {
    ClearPreviewMethods();
    Settings.AdminMode = false;
  }
  // A previewer that accepts data starting with its letter and records its drawings.
  void RegisterLetter(char letter, const std::string& type_name) {
    // The probe captures this so drawings land in drawn_. It declines empty data and data not
    // starting with letter by returning nullptr.
    RegisterPreviewMethod(
        [this, letter, type_name](std::string_view, std::string_view data) {
          return !data.empty() && data[0] == letter ? AcceptingWorkArea(&drawn_, type_name)
                                                    : nullptr;
        },
        type_name);
  }
  // Type names in the order their renderers ran. A probe that accepts but isn't picked adds
  // nothing.
  std::vector<std::string> drawn_;
};

TEST_F(PreviewRegistryTest, NewestRegistrationIsProbedFirstAndTheFirstAcceptingOneDraws) {
  RegisterLetter('a', "first/registered");
  RegisterLetter('a', "second/registered");
  RegisterLetter('b', "third/registered");
  PreviewBitmap bitmap;
  std::string type_name;
  // Both 'a' previewers accept "abc". Getting the second one back shows the newest registration is
  // asked first.
  EXPECT_EQ(RenderPreview(bitmap, "abc", false, ".x", 100, &type_name), kPreviewShown);
  EXPECT_EQ(type_name, "second/registered");
  // No previewer accepts 'z'. drawn_ holding a single name shows that probing alone never draws,
  // and only the chosen previewer renders.
  EXPECT_EQ(RenderPreview(bitmap, "zzz", false, ".x", 100), kPreviewNoPreviewer);
  EXPECT_EQ(drawn_, std::vector<std::string>{"second/registered"});
}

TEST_F(PreviewRegistryTest, ARendererThatThrowsGivesInvalidData) {
  RegisterPreviewMethod(
      [](std::string_view, std::string_view) {
        auto work = std::make_unique<tWorkAreaData>();
        work->Renderer = [](PreviewBitmap&, tWorkAreaData&) { throw std::runtime_error("bad"); };
        return work;
      },
      "image/throws");
  PreviewBitmap bitmap;
  // The exception is caught inside RenderPreview and turned into a status rather than escaping to
  // the caller.
  EXPECT_EQ(RenderPreview(bitmap, "x", false, "", 100), kPreviewRenderFailed);
}

TEST_F(PreviewRegistryTest, ThePictureCheckSkipsTheShellThumbnail) {
  RegisterLetter('s', std::string(kShellPreviewType));
  const uint8_t shell_data[] = {'s', 1, 2};
  // Only the shell-thumbnail type accepts here, so the check says no. Once an ordinary type also
  // accepts, it says yes.
  EXPECT_FALSE(IsPreviewableData(shell_data, sizeof shell_data, ".JPG"));
  RegisterLetter('s', "image/other");
  EXPECT_TRUE(IsPreviewableData(shell_data, sizeof shell_data, ".JPG"));
  EXPECT_TRUE(drawn_.empty()) << "the check draws nothing";
}

TEST_F(PreviewRegistryTest, CheckedPictureExtensions) {
  // Matching ignores case and looks only at the final extension. So "jpg" with no dot and
  // "b.jpg.txt" are rejected, and tif and heic are not in the set.
  for (const char* name : {"a.jpg", "B.JPEG", "c.Bmp", "d.png", "e.GIF"})
    EXPECT_TRUE(IsCheckedPictureExtension(name)) << name;
  for (const char* name : {"a.tif", "jpg", "b.jpg.txt", "c.heic", ""})
    EXPECT_FALSE(IsCheckedPictureExtension(name)) << name;
}

TEST_F(PreviewRegistryTest, StatusLines) {
  // A shown preview needs no status line, so its text is empty.
  EXPECT_EQ(PreviewStatusText(kPreviewShown), "");
  EXPECT_EQ(PreviewStatusText(kPreviewEmpty), "Empty file");
  EXPECT_EQ(PreviewStatusText(kPreviewTooLarge), "File too large to be previewed");
  EXPECT_EQ(PreviewStatusText(kPreviewReadError), "Read Error");
  EXPECT_EQ(PreviewStatusText(kPreviewRenderFailed), "Invalid or corrupt data");
  EXPECT_EQ(PreviewStatusText(kPreviewNoPreviewer), "No previewer available for this file");
}

// --- The hex view -------------------------------------------------------------------------

TEST_F(PreviewRegistryTest, HexViewOfTwentyBytesIsTwoLinesTheSecondWithFourColumns) {
  // Byte 0 is zero and byte i is 'A'+i, so byte 1 is 0x42 'B' and byte 19 is 0x54 'T'.
  std::string data;
  for (int i = 0; i < 20; ++i)
    data += static_cast<char>(i == 0 ? 0 : 'A' + i);
  PreviewBitmap bitmap;
  // Forcing the hex view works even with no previewers registered and a picture extension.
  ASSERT_EQ(RenderPreview(bitmap, data, true, ".png", 100), kPreviewShown);
  EXPECT_EQ(bitmap.Layout, PreviewLayout::Hex);
  ASSERT_EQ(bitmap.Lines.size(), 2u);
  // The zero byte shows as a blank in the character column, after a two-space gap.
  EXPECT_EQ(bitmap.Lines[0],
            "000: 00 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50   BCDEFGHIJKLMNOP");
  // The second line starts at offset 0x10 = 16. Its twelve missing bytes are padded with three
  // spaces each so the characters line up with the first line.
  EXPECT_EQ(bitmap.Lines[1], "010: 51 52 53 54" + std::string(12 * 3, ' ') + "  QRST");
}

TEST_F(PreviewRegistryTest, HexViewShowsTheFirst1024BytesAsSixtyFourLines) {
  // Only 1024 of the 5000 bytes are shown: 1024 / 16 = 64 lines. The last line starts at 63 × 16 =
  // 1008 = 0x3F0, and 0x89 is shown as '.'.
  const std::string data(5000, '\x89');
  PreviewBitmap bitmap;
  ASSERT_EQ(RenderPreview(bitmap, data, true, ".png", 100), kPreviewShown);
  ASSERT_EQ(bitmap.Lines.size(), 64u);
  EXPECT_EQ(bitmap.Lines.front().substr(0, 4), "000:");
  EXPECT_EQ(bitmap.Lines.back().substr(0, 4), "3F0:");
  EXPECT_EQ(bitmap.Lines.back().substr(bitmap.Lines.back().size() - 16), std::string(16, '.'));
}

TEST_F(PreviewRegistryTest, TheHexPreviewerTakesOtherFilesOnlyInAdminMode) {
  // Registered as an ordinary previewer, the hex probe declines unless AdminMode is on.
  RegisterPreviewMethod(ProbeHexPreview, std::string(kHexPreviewType));
  PreviewBitmap bitmap;
  EXPECT_EQ(RenderPreview(bitmap, "abc", false, "", 100), kPreviewNoPreviewer);
  Settings.AdminMode = true;
  EXPECT_EQ(RenderPreview(bitmap, "abc", false, "", 100), kPreviewShown);
  EXPECT_EQ(bitmap.Layout, PreviewLayout::Hex);
  // With empty data even a forced hex view finds nothing to draw.
  EXPECT_EQ(RenderPreview(bitmap, "", true, "", 100), kPreviewNoPreviewer)
      << "nothing to show, even when forced";
  {
    // A preview on a worker thread uses the settings taken when it was asked for.
    const PreviewSettingsScope taken({DriveBacking{}, false});
    // While the scope lives, its admin flag (false) overrides the global one. After it ends, the
    // global true applies again.
    EXPECT_EQ(RenderPreview(bitmap, "abc", false, "", 100), kPreviewNoPreviewer);
  }
  EXPECT_EQ(RenderPreview(bitmap, "abc", false, "", 100), kPreviewShown);
}

// --- Fitting and scaling --------------------------------------------------------------------

TEST(FitPreviewSizeTest, LargerSideBroughtTo64Or300) {
  // The expected size keeps the larger side when it is within 64..300, clamps it into that range
  // otherwise, and scales the other side with truncation. For example, 301×10 gives 10·300/301 =
  // 9.97, so 9, and 100000×1 gives 0. A 0×0 picture gives 1×1.
  struct Case {
    int32_t width, height;
    PreviewSize fitted;
  };
  const Case cases[] = {
      {40, 20, {64, 32}},     {1000, 500, {300, 150}},  {200, 100, {200, 100}},
      {0, 0, {1, 1}},         {2000, 1000, {300, 150}}, {64, 64, {64, 64}},
      {300, 299, {300, 299}}, {301, 10, {300, 9}},      {1, 63, {1, 64}},
      {20, 40, {32, 64}},     {100000, 1, {300, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitPreviewSize(c.width, c.height), c.fitted) << c.width << " x " << c.height;
}

// Row-major pixels, index y·width + x. Columns below width/2 (integer division) are 0xFFFF0000 and
// the rest 0xFF0000FF.
DecodedPicture TwoColourPicture(int32_t width, int32_t height) {
  DecodedPicture picture{width, height, {width, height, {}}};
  picture.Pixels.Pixels.resize(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      picture.Pixels.Pixels[static_cast<size_t>(y) * width + x] =
          x < width / 2 ? 0xFFFF0000 : 0xFF0000FF;
  return picture;
}

// Shrinking 2000×1000 to 300×150 moves the colour split from column 1000 to 150, so 149 keeps the
// left colour and 150 takes the right.
TEST(DrawScaledPictureTest, ReducesByAreaAndEnlargesByPixel) {
  PreviewBitmap bitmap;
  DrawScaledPicture(TwoColourPicture(2000, 1000), bitmap);
  EXPECT_EQ(bitmap.Layout, PreviewLayout::Picture);
  ASSERT_EQ(bitmap.Picture.Width, 300);
  ASSERT_EQ(bitmap.Picture.Height, 150);
  EXPECT_EQ(bitmap.Picture.At(0, 0), 0xFFFF0000u);
  EXPECT_EQ(bitmap.Picture.At(149, 149), 0xFFFF0000u);
  EXPECT_EQ(bitmap.Picture.At(150, 0), 0xFF0000FFu);
  EXPECT_EQ(bitmap.Picture.At(299, 149), 0xFF0000FFu);

  // Enlarging 40×20 to 64×32 maps the split at column 20 to 20·64/40 = 32.
  DrawScaledPicture(TwoColourPicture(40, 20), bitmap);
  ASSERT_EQ(bitmap.Picture.Width, 64);
  ASSERT_EQ(bitmap.Picture.Height, 32);
  EXPECT_EQ(bitmap.Picture.At(31, 31), 0xFFFF0000u);
  EXPECT_EQ(bitmap.Picture.At(32, 0), 0xFF0000FFu);
}

TEST(DrawScaledPictureTest, UsesThePicturesOwnSizeWhenTheDecoderReducedIt) {
  // A 4000 x 3000 photo a decoder kept at an eighth.
  DecodedPicture picture = TwoColourPicture(500, 375);
  // The stated size is 4000×3000 while the pixels are 500×375. Both have a 4:3 ratio, so the
  // result is 300×225.
  picture.Width = 4000;
  picture.Height = 3000;
  PreviewBitmap bitmap;
  DrawScaledPicture(picture, bitmap);
  EXPECT_EQ(bitmap.Picture.Width, 300);
  EXPECT_EQ(bitmap.Picture.Height, 225);
}

// --- Fetching -------------------------------------------------------------------------------

constexpr uint8_t kFakeKind = 200;

// Registers one previewer that accepts any data and writes two lines: the data length and its
// first four bytes. It also registers a data routine for kFakeKind that counts its calls and
// writes 'k' bytes.
class FetchPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearPreviewMethods();
    RegisterPreviewMethod(
        [](std::string_view, std::string_view) {
          auto work = std::make_unique<tWorkAreaData>();
          work->Renderer = [](PreviewBitmap& bitmap, tWorkAreaData& area) {
            bitmap.Layout = PreviewLayout::Text;
            bitmap.Lines = {std::to_string(area.Data.size()), std::string(area.Data.substr(0, 4))};
          };
          return work;
        },
        "text/counted");
    RegisterDataRoutine(kFakeKind, [this](const FileInfo& entry, RestoreStream& output) {
      ++calls_;
      // -1 means deliver exactly the entry's size; any other value is written as is.
      const int64_t deliver = deliver_ < 0 ? entry.Size : deliver_;
      const std::string bytes(static_cast<size_t>(deliver), 'k');
      // A short write by the stream is reported as a write failure.
      return output.Write(bytes.data(), deliver) == deliver ? kRestored : kRestoreWriteFailed;
    });
  }
  void TearDown() override {
    // Replaces the routine, which captures this, with an empty one so nothing refers to the
    // fixture after it is gone.
    RegisterDataRoutine(kFakeKind, {});
    ClearPreviewMethods();
  }
  // Builds an entry of kFakeKind so FetchPreview reaches the fixture's routine. The drive letter
  // defaults to 'd'.
  FileInfo Entry(int64_t size, char letter = 'd', const char* name = "file.txt") {
    FileInfo entry;
    entry.Kind = kFakeKind;
    entry.Size = size;
    entry.DriveLetter = letter;
    entry.Name = PoolName(name);
    return entry;
  }
  int calls_ = 0;
  int64_t deliver_ = -1;  // bytes the routine delivers; -1: the entry's size
};

TEST_F(FetchPreviewTest, SizeLimits) {
  struct Case {
    int64_t size;
    char letter;
    PreviewResult result;
  };
  // Sizes: 0 is empty and 4194304 is the upper limit on 'd'. Drive 'a' has a lower limit of
  // 102400, which 'b' does not share.
  const Case cases[] = {
      {0, 'd', kPreviewEmpty},          {4194304, 'd', kPreviewShown},
      {4194305, 'd', kPreviewTooLarge}, {102400, 'a', kPreviewShown},
      {102401, 'a', kPreviewTooLarge},  {102401, 'b', kPreviewShown},
  };
  for (const Case& c : cases) {
    calls_ = 0;
    PreviewBitmap bitmap;
    EXPECT_EQ(FetchPreview(Entry(c.size, c.letter), &bitmap, 100, false), c.result)
        << c.size << " on " << c.letter;
    // Empty and too-large results are decided from the entry's size alone, before the routine
    // runs.
    EXPECT_EQ(calls_, c.result == kPreviewShown ? 1 : 0) << "the disk is read only to show";
    if (c.result == kPreviewShown) {
      // The first line is the delivered length, so the whole file reached the previewer.
      EXPECT_EQ(bitmap.Lines.front(), std::to_string(c.size));
    }
  }
}

TEST_F(FetchPreviewTest, WhatARoutineDeliveredBeforeFailingIsShown) {
  // The routine writes 10 of 5000 bytes and still reports success, and the preview shows what
  // arrived.
  deliver_ = 10;
  PreviewBitmap bitmap;
  EXPECT_EQ(FetchPreview(Entry(5000), &bitmap, 100, false), kPreviewShown);
  EXPECT_EQ(bitmap.Lines.front(), "10");
  deliver_ = 0;
  // Delivering no bytes at all gives a read error. The earlier bitmap is not kept.
  EXPECT_EQ(FetchPreview(Entry(5000), &bitmap, 100, false), kPreviewReadError);
  EXPECT_EQ(bitmap.Layout, PreviewLayout::Empty) << "the bitmap is cleared first";
}

TEST_F(FetchPreviewTest, AKindWithoutRoutineReadsNothing) {
  FileInfo entry = Entry(100);
  // Kind 201 never had a routine registered, so nothing can be read.
  entry.Kind = 201;
  PreviewBitmap bitmap;
  EXPECT_EQ(FetchPreview(entry, &bitmap, 100, false), kPreviewReadError);
}

TEST_F(FetchPreviewTest, ARequestMadeWhileOneRunsReturnsAtOnce) {
  PreviewResult inner = kPreviewNoPreviewer;
  PreviewBitmap inner_bitmap;
  // This routine captures locals by reference; TearDown replaces it before they go out of scope.
  RegisterDataRoutine(kFakeKind, [&](const FileInfo& entry, RestoreStream& output) {
    // The nested request runs while the outer one is still fetching. It returns at once with a
    // shown status and leaves its bitmap untouched.
    inner = FetchPreview(entry, &inner_bitmap, 100, false);
    return output.Write("abcd", 4) == 4 ? kRestored : kRestoreWriteFailed;
  });
  PreviewBitmap bitmap;
  EXPECT_EQ(FetchPreview(Entry(4), &bitmap, 100, false), kPreviewShown);
  EXPECT_EQ(inner, kPreviewShown);
  EXPECT_EQ(inner_bitmap.Layout, PreviewLayout::Empty);
  // The last line holds the first four bytes that the outer request delivered.
  EXPECT_EQ(bitmap.Lines.back(), "abcd");
  // A null bitmap is accepted and still gives a shown status.
  EXPECT_EQ(FetchPreview(Entry(4), nullptr, 100, false), kPreviewShown);
}

TEST_F(FetchPreviewTest, HexViewIsForcedOverThePreviewers) {
  PreviewBitmap bitmap;
  std::string type_name;
  EXPECT_EQ(FetchPreview(Entry(40), &bitmap, 100, true, &type_name), kPreviewShown);
  EXPECT_EQ(type_name, kHexPreviewType);
  EXPECT_EQ(bitmap.Layout, PreviewLayout::Hex);
  // 40 bytes make lines of 16, 16 and 8, hence three lines.
  EXPECT_EQ(bitmap.Lines.size(), 3u);
}

TEST(PrefixMemoryStreamTest, KeepsTheStartAndTakesEverything) {
  // Keeps only the first 6 bytes but accepts every write, and Size counts all 10.
  PrefixMemoryStream stream(6);
  EXPECT_EQ(stream.Write("abcd", 4), 4);
  EXPECT_EQ(stream.Write("efghij", 6), 6) << "writes past the kept bytes are taken";
  EXPECT_EQ(stream.Size(), 10);
  // Read back (a compressed unit being expanded): the kept bytes, zeros after them.
  ASSERT_TRUE(stream.Seek(4));
  char read[6] = {};
  EXPECT_EQ(stream.Read(read, 6), 6);
  EXPECT_EQ(std::string(read, 6), std::string("ef\0\0\0\0", 6));
  // Shrinking to 3 also cuts the kept bytes to "abc".
  ASSERT_TRUE(stream.SetSize(3));
  EXPECT_EQ(stream.TakeKeptBytes(), "abc");

  PrefixMemoryStream extended(6);
  // Growing an empty stream fills the kept bytes with zeros.
  ASSERT_TRUE(extended.SetSize(4));  // a sparse start
  EXPECT_EQ(extended.TakeKeptBytes(), std::string(4, '\0'));
}

}  // namespace
}  // namespace kestory
