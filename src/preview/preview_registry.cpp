/*
 * Holds the previewer registry as a singly linked list headed by PreviewMethods and sends a
 * preview request to the first probe that accepts. RenderPreview probes first, then fills the
 * accepted work area with the data, type name and width before running its renderer. Previewers
 * get the recovery settings through a thread-local pointer that PreviewSettingsScope objects push
 * and restore.
 */
#include "preview/preview_registry.h"

#include <utility>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/categories.h"
#include "disk/drives.h"

namespace kestory {

TPreviewMethod* PreviewMethods = nullptr;

namespace {

// Points at the innermost live scope's settings on this thread; null means no scope, and other
// threads never see it.
thread_local const PreviewSettings* scoped_settings = nullptr;

}  // namespace

PreviewSettings PreviewSettingsNow(int32_t entry_drive) {
  // A set, so the entry's drive and a ticked drive with the same index count once.
  std::set<int32_t> drives;
  for (size_t i = 0; i < Drives.size(); ++i) {
    if (Drives[i].Selected)
      drives.insert(static_cast<int32_t>(i));
  }
  if (entry_drive >= 0)
    drives.insert(entry_drive);
  return {BackingOfDrives(drives, true), Settings.AdminMode};
}

PreviewSettings CurrentPreviewSettings() {
  // Returns a copy, so the caller keeps its settings after the scope ends.
  return scoped_settings != nullptr ? *scoped_settings : PreviewSettingsNow();
}

PreviewSettingsScope::PreviewSettingsScope(PreviewSettings settings)
    : settings_(std::move(settings)), outer_(scoped_settings) {
  scoped_settings = &settings_;
}

PreviewSettingsScope::~PreviewSettingsScope() {
  scoped_settings = outer_;
}

std::string PreviewStatusText(PreviewResult result) {
  switch (result) {
    case kPreviewShown:
      return {};
    case kPreviewEmpty:
      return UiText(text::kPreviewEmptyFile);
    case kPreviewTooLarge:
      return UiText(text::kPreviewTooLarge);
    case kPreviewReadError:
      return UiText(text::kReadError);
    case kPreviewRenderFailed:
      return UiText(text::kPreviewInvalidData);
    case kPreviewNoPreviewer:
      return UiText(text::kPreviewNoPreviewer);
  }
  // Reached only for a value outside the enumerators, which gets no status text.
  return {};
}

void RegisterPreviewMethod(PreviewProbe probe, std::string type_name) {
  // Nodes are never taken out: the registry lives as long as the program.
  PreviewMethods = new TPreviewMethod{PreviewMethods, std::move(probe), std::move(type_name)};
}

void ClearPreviewMethods() {
  while (PreviewMethods != nullptr)
    delete std::exchange(PreviewMethods, PreviewMethods->Next);
}

PreviewResult RenderPreview(PreviewBitmap& bitmap, std::string_view data, bool hex_view,
                            std::string_view extension, int32_t available_width,
                            std::string* type_name) {
  std::unique_ptr<tWorkAreaData> work;
  std::string accepted_by;
  if (hex_view) {
    work = ForcedHexPreview(data);
    accepted_by = kHexPreviewType;
  } else {
    // The loop stops at the first probe that returns a work area; the older registrations after it
    // are not asked.
    for (const TPreviewMethod* method = PreviewMethods; method != nullptr && work == nullptr;
         method = method->Next) {
      work = method->Probe(extension, data);
      if (work != nullptr)
        accepted_by = method->TypeName;
    }
  }
  if (work == nullptr)
    return kPreviewNoPreviewer;
  // The dispatcher, not the probe, sets these fields, so every renderer finds the data and width
  // whichever probe made its work area.
  work->Data = data;
  work->TypeName = accepted_by;
  work->AvailableWidth = available_width;
  if (type_name != nullptr)
    *type_name = accepted_by;
  // A work area without a renderer counts as shown, with nothing drawn.
  if (!work->Renderer)
    return kPreviewShown;
  try {
    work->Renderer(bitmap, *work);
  } catch (...) {
    // Whatever escapes a renderer (the picture renderers catch their decoders' errors) is shown
    // as invalid data; the window goes on.
    return kPreviewRenderFailed;
  }
  return kPreviewShown;
}

bool IsPreviewableData(const uint8_t* data, size_t length, std::string_view extension) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), length);
  for (const TPreviewMethod* method = PreviewMethods; method != nullptr; method = method->Next) {
    // The thumbnail probe is skipped because it writes a temporary copy and runs the desktop
    // thumbnailer, so whether it accepts would not rest on the bytes alone.
    if (method->TypeName == kShellPreviewType)
      continue;
    // The accepted work area is dropped at once; no renderer runs.
    if (method->Probe(extension, bytes) != nullptr)
      return true;
  }
  return false;
}

bool IsCheckedPictureExtension(std::string_view name) {
  const std::string extension = UpperExtension(name);
  return extension == ".JPG" || extension == ".JPEG" || extension == ".BMP" ||
         extension == ".PNG" || extension == ".GIF";
}

}  // namespace kestory
