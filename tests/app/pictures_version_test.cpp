// Picture formats by their first bytes, the program's pictures, and the version text.
#include <gtest/gtest.h>

#include <regex>

#include "app/pictures.h"
#include "app/texts.h"
#include "app/version.h"

namespace kestory {
namespace {

TEST(PicturesTest, TheFormatIsKnownByTheFirstBytes) {
  struct Case {
    std::vector<uint8_t> bytes;
    PictureFormat format;
  };
  const Case cases[] = {
      {{0x89, 'P', 'N', 'G', '\r', '\n'}, PictureFormat::Png},
      {{'B', 'M', 0, 0}, PictureFormat::Bitmap},
      {{0xFF, 0xD8, 0xFF}, PictureFormat::Jpeg},
      {{'G', 'I', 'F'}, PictureFormat::Jpeg},  // anything else is taken as JPEG
      {{0x89, 'P'}, PictureFormat::Jpeg},
      {{'B'}, PictureFormat::Jpeg},
      {{}, PictureFormat::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PictureFormatOf(c.bytes), c.format);
}

TEST(PicturesTest, WithoutALanguageFileTheProgramBringsItsOwnPictures) {
  ASSERT_FALSE(LanguageFileOpen());
  Picture logo = LoadPicture(kPictureLogo);
  EXPECT_FALSE(logo.Empty());
  EXPECT_EQ(logo.format, PictureFormat::Png);
  EXPECT_TRUE(LoadPicture(kPictureTopBand).Empty());  // not drawn: the band is a gradient
}

TEST(VersionTest, TheVersionTextHasFourNumbers) {
  EXPECT_TRUE(std::regex_match(VersionText(), std::regex(R"(\d+\.\d+\.\d+\.\d+)")))
      << VersionText();
  ProgramVersion version = CurrentVersion();
  EXPECT_EQ(VersionText(), std::to_string(version.major) + "." + std::to_string(version.minor) +
                               "." + std::to_string(version.release) + "." +
                               std::to_string(version.build));
  EXPECT_EQ(VersionText(), KESTORY_VERSION_TEXT);
  EXPECT_EQ(VersionTranslationKey(), "040904E4");
}

}  // namespace
}  // namespace kestory
