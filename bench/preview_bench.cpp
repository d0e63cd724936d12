// The preview of large pictures as the window asks for it while the user moves through the list:
// a FAT32 image (mkfs.fat + mtools) holding, deleted, a 12-megapixel baseline JPEG and a
// progressive one just under the 4 MiB preview limit, a 6 MB JPEG shown by its EXIF thumbnail, and
// a large PNG. The image is scanned once; each file is then previewed (fetch through the FAT data
// routine, decode, scale, captions) round after round, and the median and the slowest preview
// printed. Target: a 4 MiB JPEG in under 100 ms.
//
//   preview_bench [--rounds=N] [--folder=DIR]   (default 15 rounds, /tmp/previewbench; needs
//   ImageMagick, exiftool, mkfs.fat and mtools to build the image the first time)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/builtin_engines.h"
#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "cli/commands.h"
#include "preview/fetch_preview.h"

namespace {

namespace fs = std::filesystem;

bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Builds FOLDER/preview.img once: a picture of each kind, copied to the volume and deleted.
std::string EnsureImage(const fs::path& folder) {
  const fs::path image = folder / "preview.img";
  if (fs::exists(image))
    return image;
  fs::create_directories(folder);
  const std::string f = folder.string() + "/";
  // Plasma with a little noise compresses like a photo: 4032 x 3024 (12 megapixels, a phone's
  // size) with 4:2:0 colour at quality 93 comes to about 3.8 MB.
  const std::string photo = " -sampling-factor 2x2 -quality 93 '" + f;
  const bool made =
      Run("convert -seed 31 -size 4032x3024 plasma:fractal -attenuate 0.25 +noise Gaussian" +
          photo + "photo.jpg'") &&
      Run("convert '" + f + "photo.jpg' -interlace Plane" + photo + "progressive.jpg'") &&
      Run("convert -seed 32 -size 4032x3024 plasma:fractal -attenuate 0.4 +noise Gaussian "
          "-quality 92 '" +
          f + "large.jpg'") &&
      Run("convert '" + f + "large.jpg' -resize 160x120 '" + f + "thumb.jpg'") &&
      Run("exiftool -q -overwrite_original '-ThumbnailImage<=" + f + "thumb.jpg' '" + f +
          "large.jpg'") &&
      Run("convert -seed 33 -size 1024x768 plasma:fractal '" + f + "drawing.png'") &&
      Run("mkfs.fat -C -F 32 '" + f + "preview.img.new' 65536") &&
      Run("MTOOLS_SKIP_CHECK=1 mcopy -i '" + f + "preview.img.new' '" + f + "photo.jpg' '" + f +
          "progressive.jpg' '" + f + "large.jpg' '" + f + "drawing.png' ::/") &&
      Run("MTOOLS_SKIP_CHECK=1 mdel -i '" + f +
          "preview.img.new' ::/photo.jpg ::/progressive.jpg "
          "::/large.jpg ::/drawing.png");
  if (!made) {
    std::fprintf(stderr, "cannot build the image (ImageMagick, exiftool, mkfs.fat, mtools?)\n");
    std::exit(1);
  }
  fs::rename(folder / "preview.img.new", image);
  return image;
}

double Milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestory;
  int rounds = 15;
  fs::path folder = "/tmp/previewbench";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0)
      rounds = std::max(1, std::atoi(argv[i] + 9));
    if (std::strncmp(argv[i], "--folder=", 9) == 0)
      folder = argv[i] + 9;
  }
  const std::string image = EnsureImage(folder);
  SetSettingsStorePath((folder / "settings.reg").string());
  LoadSettings();
  RegisterBuiltInEngines();
  std::ostringstream listing;
  std::ostringstream log;
  if (cli::RunCli({"scan", "--image", image}, listing, log) != 0 || CatalogueCount == 0) {
    std::fprintf(stderr, "the scan found nothing:\n%s", log.str().c_str());
    return 1;
  }
  std::printf("%-18s %9s %-11s %9s %9s\n", "file", "bytes", "previewer", "median", "slowest");
  for (int32_t i = 0; i < CatalogueCount; ++i) {
    const FileInfo& entry = Catalogue[i];
    std::vector<double> times;
    std::string type_name;
    PreviewResult result = kPreviewShown;
    for (int round = 0; round < rounds; ++round) {
      PreviewBitmap bitmap;
      const auto start = std::chrono::steady_clock::now();
      result = FetchPreview(entry, &bitmap, 570, false, &type_name);
      times.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    std::printf("%-18s %9lld %-11s %6.1f ms %6.1f ms%s\n", std::string(entry.Name.view()).c_str(),
                static_cast<long long>(entry.Size), type_name.c_str(), times[times.size() / 2],
                times.back(), result == kPreviewShown ? "" : "  (not shown)");
  }
  return 0;
}
