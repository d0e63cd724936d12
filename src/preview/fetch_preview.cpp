#include "preview/fetch_preview.h"

#include <atomic>

#include "catalogue/categories.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "preview/exif_thumbnail_preview.h"
#include "preview/prefix_stream.h"
#include "restore/data_routines.h"
#include "restore/restore_stream.h"

namespace kestory {
namespace {

// Set while a fetch runs: a second request arriving meanwhile returns at once.
std::atomic<bool> fetch_running{false};

class FetchRunningScope {
 public:
  bool Entered() {
    bool expected = false;
    entered_ = fetch_running.compare_exchange_strong(expected, true);
    return entered_;
  }
  ~FetchRunningScope() {
    if (entered_)
      fetch_running = false;
  }

 private:
  bool entered_ = false;
};

// Runs the data routine of the entry's kind into the stream, on the entry's drive. Its result is
// not looked at: whatever it delivered before failing is shown.
void FetchInto(const FileInfo& entry, RestoreStream& stream) {
  StopRequested = false;
  CurrentDriveScope drive(entry.DriveIndex);
  RunDataRoutine(entry, stream);
}

// The bytes of an entry within the limit.
std::string FetchBytes(const FileInfo& entry, int64_t limit) {
  RestoreMemoryStream stream;
  stream.SetCapacity(limit);
  FetchInto(entry, stream);
  return stream.TakeBytes();
}

// The first bytes of an entry above the limit: the routine copies the whole file, of which only
// the start is kept.
std::string FetchStart(const FileInfo& entry, int64_t bytes) {
  PrefixMemoryStream stream(bytes);
  FetchInto(entry, stream);
  return stream.TakeKeptBytes();
}

bool IsJpegName(std::string_view name) {
  const std::string extension = UpperExtension(name);
  return extension == ".JPG" || extension == ".JPEG";
}

}  // namespace

int64_t PreviewLimitOf(const FileInfo& entry) {
  return entry.DriveLetter == 'a' ? kFloppyPreviewLimit : kPreviewLimit;
}

PreviewResult FetchPreview(const FileInfo& entry, PreviewBitmap* bitmap, int32_t available_width,
                           bool hex_view, std::string* type_name) {
  FetchRunningScope running;
  if (bitmap == nullptr || !running.Entered())
    return kPreviewShown;
  bitmap->Clear();
  if (entry.Size == 0)
    return kPreviewEmpty;
  const int64_t limit = PreviewLimitOf(entry);
  if (entry.Size > limit) {
    if (hex_view || !IsJpegName(entry.Name.view()) || entry.Size > kExifThumbnailFileLimit)
      return kPreviewTooLarge;
    const std::string start = FetchStart(entry, kExifThumbnailFetchBytes);
    if (!RenderExifThumbnail(*bitmap, start))
      return kPreviewTooLarge;
    if (type_name != nullptr)
      *type_name = kJpegPreviewType;
    return kPreviewShown;
  }
  const std::string data = FetchBytes(entry, limit);
  if (data.empty())
    return kPreviewReadError;
  return RenderPreview(*bitmap, data, hex_view, NameExtension(entry.Name.view()), available_width,
                       type_name);
}

}  // namespace kestory
