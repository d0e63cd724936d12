// Fetching a found file's bytes for the preview: through the data routine of the engine that found
// it (the restore's routines), into memory, up to the size limit, then drawn by the registry.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/file_info.h"
#include "preview/preview_registry.h"

namespace kestory {

// Size limits: 100 KiB for the floppy drive (letter 'a'), 4 MiB for any other. An entry exactly at
// the limit is previewed.
constexpr int64_t kFloppyPreviewLimit = 102400;
constexpr int64_t kPreviewLimit = 4194304;
int64_t PreviewLimitOf(const FileInfo& entry);

// Fetches the entry's data and draws it into bitmap (cleared first). A call made while another
// fetch runs returns kPreviewShown at once without doing anything, as does a call without bitmap.
// A JPEG above the size limit is shown by the thumbnail of its EXIF block when it has one.
PreviewResult FetchPreview(const FileInfo& entry, PreviewBitmap* bitmap, int32_t available_width,
                           bool hex_view, std::string* type_name = nullptr);

}  // namespace kestory
