// kestory-cli preview, as a program, on volumes whose pictures, texts and other files were made by
// real tools and deleted (fixture_preview_files.sh): every engine that lists them (the FAT and
// NTFS directory scans, the sweep, the content scan) hands their bytes to the previewers, which
// give the result code, the caption column and the picture's size a user sees in the preview
// panel. With the header check on (--check-headers), a picture whose first cluster was
// overwritten after deletion is rated overwritten and the intact ones are not.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

using testing::CommandOutput;
using testing::FixturePath;
using testing::Quoted;

struct Listed {
  int id = 0;
  int status = 0;
  std::string name;
};

struct Preview {
  int result = -1;
  std::string type;
  std::string status;
  std::vector<std::string> captions;
  int picture_width = 0;
  int picture_height = 0;
  int lines = 0;
  int width = 0;
  int height = 0;
  std::string raw;
};

class PreviewFixtureTest : public ::testing::Test {
 protected:
  std::string Cli() const { return cli_; }

  // The listing of a scan: id, status code and name of every entry.
  std::vector<Listed> Scan(const std::string& image, const std::string& options) const {
    const std::string out = CommandOutput(Cli() + " scan --image " + Quoted(FixturePath(image)) +
                                          " " + options + " 2>/dev/null");
    std::vector<Listed> listed;
    const std::regex line(
        R"(^(\d+)\t[^\t]*\((-?\d+)\)\t[^\t]*\t[^\t]*\t[^\t]*\t(?:.*\\)?([^\\]*)$)");
    std::istringstream lines(out);
    for (std::string text; std::getline(lines, text);) {
      std::smatch match;
      if (std::regex_match(text, match, line))
        listed.push_back({std::stoi(match[1]), std::stoi(match[2]), match[3]});
    }
    return listed;
  }

  Preview Show(const std::string& image, const std::string& options, int id,
               const std::string& extra = "") const {
    const std::string to = output_.File("preview.out");
    std::remove(to.c_str());
    const std::string out = CommandOutput(
        Cli() + " preview --image " + Quoted(FixturePath(image)) + " " + options + " --id " +
        std::to_string(id) + " --json " + extra + " --to " + Quoted(to) + " 2>/dev/null");
    Preview preview;
    preview.raw = out;
    auto number = [&](const char* key) {
      std::smatch match;
      const std::regex field(std::string("\"") + key + R"re(": (-?\d+))re");
      return std::regex_search(out, match, field) ? std::stoi(match[1]) : -1;
    };
    auto text = [&](const char* key) {
      std::smatch match;
      const std::regex field(std::string("\"") + key + R"re(": "((?:[^"\\]|\\.)*)")re");
      return std::regex_search(out, match, field) ? match[1].str() : std::string();
    };
    preview.result = number("result");
    preview.type = text("type");
    preview.status = text("status");
    preview.picture_width = number("picture_width");
    preview.picture_height = number("picture_height");
    preview.lines = number("lines");
    preview.width = number("width");
    preview.height = number("height");
    std::string captions = text("captions");
    for (size_t at; (at = captions.find("\\n")) != std::string::npos;) {
      preview.captions.push_back(captions.substr(0, at));
      captions.erase(0, at + 2);
    }
    return preview;
  }

  const std::string cli_ = testing::FreshUserCli();
  testing::TempDir output_;
};

// A FAT short name of a deleted file has lost its first character: names are compared without
// it, ignoring case.
bool SameName(const std::string& listed, const std::string& wanted) {
  if (listed.size() != wanted.size() || listed.empty())
    return false;
  for (size_t i = 1; i < listed.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(listed[i])) !=
        std::tolower(static_cast<unsigned char>(wanted[i])))
      return false;
  }
  return true;
}

const Listed* Find(const std::vector<Listed>& listed, const std::string& name) {
  for (const Listed& entry : listed) {
    if (SameName(entry.name, name))
      return &entry;
  }
  return nullptr;
}

bool HasCaption(const Preview& preview, const std::string& caption) {
  for (const std::string& line : preview.captions) {
    if (line == caption)
      return true;
  }
  return false;
}

struct Expected {
  const char* name;
  int result;
  const char* type;
  const char* dimensions;  // the "Image Dimensions" caption's value, "" for none
  int picture_width;       // the drawn picture, 0 when none
  int picture_height;
};

// What the preview shows for each file, through any engine that found it by name.
const Expected kExpected[] = {
    {"photo.jpg", 0, "image/jpeg", "640 x 480", 300, 225},
    {"progressive.jpg", 0, "image/jpeg", "400 x 300", 300, 225},
    {"truncated.jpg", 0, "image/jpeg", "1024 x 768", 300, 225},
    {"big.jpg", 0, "image/jpeg", "1700 x 1400", 160, 132},
    {"drawing.png", 0, "image/png", "320 x 240", 300, 225},
    {"animation.gif", 0, "image/gif", "200 x 100", 200, 100},
    {"picture.bmp", 0, "image/x-bmp", "150 x 100", 150, 100},
    {"notes.txt", 0, "text/plain", "", 0, 0},
    {"letter.txt", 0, "text/plain", "", 0, 0},
    {"data.bin", 5, "", "", 0, 0},
    {"exact_4mib.txt", 0, "text/plain", "", 0, 0},
    {"over_4mib.txt", 2, "", "", 0, 0},
};

struct Volume {
  const char* image;
  const char* options;  // the scan mode
};

class PreviewByEngineTest : public PreviewFixtureTest,
                            public ::testing::WithParamInterface<Volume> {};

TEST_P(PreviewByEngineTest, EveryFoundFileIsPreviewedAsItsType) {
  const Volume volume = GetParam();
  const std::vector<Listed> listed = Scan(volume.image, volume.options);
  ASSERT_FALSE(listed.empty()) << "the scan listed nothing";
  int compared = 0;
  for (const Expected& expected : kExpected) {
    const Listed* entry = Find(listed, expected.name);
    if (entry == nullptr)
      continue;  // not on this volume (the 4 MiB texts are on the FAT volume only)
    ++compared;
    const Preview preview = Show(volume.image, volume.options, entry->id);
    SCOPED_TRACE(std::string(expected.name) + "\n" + preview.raw);
    EXPECT_EQ(preview.result, expected.result);
    if (expected.result != 0) {
      EXPECT_FALSE(preview.status.empty());
      continue;
    }
    EXPECT_EQ(preview.type, expected.type);
    if (*expected.dimensions != '\0') {
      EXPECT_TRUE(HasCaption(preview, std::string("Image Dimensions: ") + expected.dimensions));
      EXPECT_EQ(preview.picture_width, expected.picture_width);
      EXPECT_EQ(preview.picture_height, expected.picture_height);
      // The caption column stands beside the picture.
      EXPECT_EQ(preview.width, expected.picture_width + 200);
    } else {
      EXPECT_GT(preview.lines, 0);
    }
  }
  EXPECT_GE(compared, 10) << "the scan did not list the files by name";
}

TEST_P(PreviewByEngineTest, CaptionsOfThePhotoAndTheLargePhotosThumbnail) {
  const Volume volume = GetParam();
  const std::vector<Listed> listed = Scan(volume.image, volume.options);
  const Listed* photo = Find(listed, "photo.jpg");
  const Listed* big = Find(listed, "big.jpg");
  ASSERT_NE(photo, nullptr);
  ASSERT_NE(big, nullptr);
  const Preview shown = Show(volume.image, volume.options, photo->id);
  EXPECT_EQ(shown.captions,
            (std::vector<std::string>{"Detected format: JPEG", "Image Dimensions: 640 x 480",
                                      "Description: Harbour at dusk", "Date: 2021:06:05 18:30:00",
                                      "Camera: Kestory Fixture Camera 2"}))
      << shown.raw;
  const Preview thumbnail = Show(volume.image, volume.options, big->id);
  EXPECT_EQ(thumbnail.captions,
            (std::vector<std::string>{
                "Detected format: JPEG", "Image Dimensions: 1700 x 1400",
                "Embedded EXIF thumbnail: the picture itself is too large to be previewed",
                "Camera: Kestory"}))
      << thumbnail.raw;
  const Preview hex = Show(volume.image, volume.options, big->id, "--hex");
  EXPECT_EQ(hex.result, 2) << "the hex view of a file above the limit: too large";
  const Preview photo_hex = Show(volume.image, volume.options, photo->id, "--hex");
  EXPECT_EQ(photo_hex.result, 0);
  EXPECT_EQ(photo_hex.type, "hex/plain");
  EXPECT_EQ(photo_hex.lines, 64);
}

TEST_P(PreviewByEngineTest, TextInUtf8AndInAWindowsCodePageReadsTheSame) {
  const Volume volume = GetParam();
  const std::vector<Listed> listed = Scan(volume.image, volume.options);
  const Listed* notes = Find(listed, "notes.txt");
  const Listed* letter = Find(listed, "letter.txt");
  ASSERT_NE(notes, nullptr);
  ASSERT_NE(letter, nullptr);
  std::string texts[2];
  int i = 0;
  for (const Listed* entry : {notes, letter}) {
    const Preview preview = Show(volume.image, volume.options, entry->id);
    ASSERT_EQ(preview.result, 0) << preview.raw;
    texts[i++] = testing::ReadFileBytes(output_.File("preview.out"));
  }
  EXPECT_EQ(texts[0].substr(0, texts[0].find('\n')), "Grüße aus Köln");
  EXPECT_EQ(texts[0], texts[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Engines, PreviewByEngineTest,
    ::testing::Values(Volume{"preview_fat32.img", ""}, Volume{"preview_fat32.img", "--mode deep"},
                      Volume{"preview_ntfs.img", ""}, Volume{"preview_ntfs.img", "--mode deep"}),
    [](const ::testing::TestParamInfo<Volume>& info) {
      const std::string image = info.param.image;
      return image.substr(8, image.find('.') - 8) + (*info.param.options ? "_deep" : "_default");
    });

// The content scan names its files by number: each carved picture is matched by its dimensions.
// (The JPEG cut in half runs on into the large one behind it, which is then not found.)
TEST_F(PreviewFixtureTest, CarvedPicturesArePreviewed) {
  for (const char* image : {"preview_fat32.img", "preview_ntfs.img"}) {
    const std::vector<Listed> listed = Scan(image, "--mode smart --types all");
    std::map<std::string, std::string> found;  // dimensions -> type
    for (const Listed& entry : listed) {
      const Preview preview = Show(image, "--mode smart --types all", entry.id);
      for (const std::string& caption : preview.captions) {
        if (caption.starts_with("Image Dimensions: "))
          found[caption.substr(18)] = preview.type;
      }
    }
    SCOPED_TRACE(image);
    EXPECT_EQ(found["640 x 480"], "image/jpeg");
    EXPECT_EQ(found["400 x 300"], "image/jpeg");
    EXPECT_EQ(found["320 x 240"], "image/png");
    EXPECT_EQ(found["200 x 100"], "image/gif");
    EXPECT_EQ(found["150 x 100"], "image/x-bmp");
  }
}

// --check-headers: the picture whose first cluster was overwritten after its deletion is rated
// overwritten (0); intact pictures keep their rating.
TEST_F(PreviewFixtureTest, TheHeaderCheckRatesTheOverwrittenPicture) {
  for (const Volume volume :
       {Volume{"preview_fat32.img", ""}, Volume{"preview_fat32.img", "--mode deep"},
        Volume{"preview_ntfs.img", ""}, Volume{"preview_ntfs.img", "--mode deep"}}) {
    SCOPED_TRACE(std::string(volume.image) + " " + volume.options);
    const std::vector<Listed> unchecked = Scan(volume.image, volume.options);
    const std::vector<Listed> checked =
        Scan(volume.image, std::string(volume.options) + " --check-headers");
    const Listed* before = Find(unchecked, "overwritten.jpg");
    const Listed* after = Find(checked, "overwritten.jpg");
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->status, 0);
    EXPECT_NE(before->status, 0) << "the rating comes from the check alone";
    for (const char* intact : {"photo.jpg", "progressive.jpg", "big.jpg", "drawing.png",
                               "animation.gif", "picture.bmp", "truncated.jpg"}) {
      const Listed* without = Find(unchecked, intact);
      const Listed* with = Find(checked, intact);
      ASSERT_NE(without, nullptr) << intact;
      ASSERT_NE(with, nullptr) << intact;
      EXPECT_EQ(with->status, without->status) << intact;
    }
  }
}

TEST_F(PreviewFixtureTest, AnEmptyFileIsEmpty) {
  const std::vector<Listed> listed = Scan("preview_fat32.img", "--zero-size");
  const Listed* empty = Find(listed, "empty.txt");
  ASSERT_NE(empty, nullptr);
  const Preview preview = Show("preview_fat32.img", "--zero-size", empty->id);
  EXPECT_EQ(preview.result, 1);
  EXPECT_EQ(preview.status, "Empty file");
}

}  // namespace
}  // namespace kestory
