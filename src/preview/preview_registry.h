// The previewer registry: each previewer is a probe that decides from a file's bytes (and its
// extension) whether it can show them, and a renderer that draws them into the preview bitmap. The
// probes are asked newest registration first; the first that accepts wins. The same probes tell the
// scanning engines whether the start of a picture file still holds a picture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "preview/preview_bitmap.h"
#include "restore/same_disk.h"

namespace kestory {

// Outcome of one preview request.
enum PreviewResult : int32_t {
  kPreviewShown = 0,
  kPreviewEmpty = 1,         // the entry's size is 0
  kPreviewTooLarge = 2,      // the entry is larger than the limit
  kPreviewReadError = 3,     // no byte could be fetched
  kPreviewRenderFailed = 4,  // the renderer failed with an error
  kPreviewNoPreviewer = 5,   // no previewer accepted the data
};

// The status line shown for a result: empty for kPreviewShown.
std::string PreviewStatusText(PreviewResult result);

struct tWorkAreaData;
using PreviewRenderer = std::function<void(PreviewBitmap& bitmap, tWorkAreaData& work)>;

// The work area: made by a probe that accepts, filled by the dispatcher, dropped after rendering.
struct tWorkAreaData {
  std::string TypeName;
  std::string_view Data;  // the file's bytes (owned by the caller of RenderPreview)
  PreviewRenderer Renderer;
  std::string Thumbnail;       // the shell thumbnail previewer's picture file (PNG bytes)
  int32_t AvailableWidth = 0;  // the preview area's width minus 30
};

// A probe: the entry's extension (from the last dot, dot included; may be empty) and its bytes;
// a work area with its renderer set when the previewer can show them, else nullptr.
using PreviewProbe = std::function<std::unique_ptr<tWorkAreaData>(std::string_view extension,
                                                                  std::string_view data)>;

// One registry node.
struct TPreviewMethod {
  TPreviewMethod* Next = nullptr;
  PreviewProbe Probe;
  std::string TypeName;
};

// Head of the registry (the newest registration).
extern TPreviewMethod* PreviewMethods;

// Puts a previewer at the front of the registry. Nodes live as long as the program.
void RegisterPreviewMethod(PreviewProbe probe, std::string type_name);

// What the previewers read of the program's state: the disks being recovered (the thumbnail
// previewer's temporary copy must not be written to them) and admin mode (the hex view for files
// no other previewer takes). A preview made on another thread than the one that changes them
// takes a copy when it is asked for and runs inside a PreviewSettingsScope.
struct PreviewSettings {
  DriveBacking ScannedDrives;
  bool AdminMode = false;
};
// The settings as they are now (on the thread that owns them): the ticked drives and the drive
// of the entry to be previewed (-1: none).
PreviewSettings PreviewSettingsNow(int32_t entry_drive = -1);
// The settings the previewers of this thread use: the innermost scope's, else PreviewSettingsNow.
PreviewSettings CurrentPreviewSettings();

class PreviewSettingsScope {
 public:
  explicit PreviewSettingsScope(PreviewSettings settings);
  ~PreviewSettingsScope();
  PreviewSettingsScope(const PreviewSettingsScope&) = delete;
  PreviewSettingsScope& operator=(const PreviewSettingsScope&) = delete;

 private:
  PreviewSettings settings_;
  const PreviewSettings* outer_;
};

// The type names of the registry's previewers.
inline constexpr std::string_view kHexPreviewType = "hex/plain";
inline constexpr std::string_view kShellPreviewType = "image/unknown";
inline constexpr std::string_view kTextPreviewType = "text/plain";
inline constexpr std::string_view kBmpPreviewType = "image/x-bmp";
inline constexpr std::string_view kGifPreviewType = "image/gif";
inline constexpr std::string_view kJpegPreviewType = "image/jpeg";
inline constexpr std::string_view kPngPreviewType = "image/png";

// Registers the program's previewers while the registry is empty, in this order (so they are
// probed in the reverse): hex, shell thumbnail, text, BMP, GIF, JPEG, PNG.
void RegisterPreviewers();

// Empties the registry (tests that register previewers of their own).
void ClearPreviewMethods();

// Draws the data: in hex when hex_view is set, else with the first previewer whose probe accepts.
// kPreviewShown, kPreviewRenderFailed (the renderer threw) or kPreviewNoPreviewer. The type name
// of the previewer that drew is stored in type_name when given.
PreviewResult RenderPreview(PreviewBitmap& bitmap, std::string_view data, bool hex_view,
                            std::string_view extension, int32_t available_width,
                            std::string* type_name = nullptr);

// Whether a previewer other than the shell thumbnail accepts the bytes (nothing is drawn): the
// engines' check that a picture file's first cluster still holds what its extension promises.
bool IsPreviewableData(const uint8_t* data, size_t length, std::string_view extension);

// Extensions (upper-cased, dot included) whose first cluster the engines check with
// IsPreviewableData when the cft setting is on: .JPG, .JPEG, .BMP, .PNG, .GIF.
bool IsCheckedPictureExtension(std::string_view name);

// The probes and renderers of the individual previewers, registered by RegisterPreviewers.
std::unique_ptr<tWorkAreaData> ProbeHexPreview(std::string_view extension, std::string_view data);
std::unique_ptr<tWorkAreaData> ProbeTextPreview(std::string_view extension, std::string_view data);
std::unique_ptr<tWorkAreaData> ProbeShellThumbnail(std::string_view extension,
                                                   std::string_view data);
std::unique_ptr<tWorkAreaData> ProbeBmpPreview(std::string_view extension, std::string_view data);
std::unique_ptr<tWorkAreaData> ProbeGifPreview(std::string_view extension, std::string_view data);
std::unique_ptr<tWorkAreaData> ProbeJpegPreview(std::string_view extension, std::string_view data);
std::unique_ptr<tWorkAreaData> ProbePngPreview(std::string_view extension, std::string_view data);

// The hex probe with its acceptance forced (the "Enable HEX Preview" box): any non-empty data.
std::unique_ptr<tWorkAreaData> ForcedHexPreview(std::string_view data);

}  // namespace kestory
