// kestory-cli preview: one entry of the scan shown as the preview panel would show it, written to
// a file (a picture with its captions as PNG, a text or hex view as text).
#include <fstream>
#include <string>

#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "cli/cli_text_ids.h"
#include "cli/commands.h"
#include "cli/preview_png.h"
#include "cli/record_writers.h"
#include "preview/fetch_preview.h"

namespace kestory::cli {
namespace {

// The preview area's width the text view wraps to (a window's panel minus its margin).
constexpr int32_t kAvailableWidth = 570;

// Every line gets its own newline, so the text ends with one; an empty list gives an empty string.
std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // flush returns the stream, whose state shows whether opening, writing and flushing all
  // succeeded.
  return static_cast<bool>(file.flush());
}

}  // namespace

int PreviewEntry(const CliOptions& options, std::ostream& out, std::ostream& err) {
  const int32_t id = options.ids.front();
  RegisterPreviewers();
  PreviewBitmap bitmap;
  std::string type_name;
  // Fills bitmap and type_name. The result tells whether a preview was shown and picks the status
  // text below.
  const PreviewResult result =
      FetchPreview(Catalogue[id], &bitmap, kAvailableWidth, options.hex, &type_name);

  bool written = false;
  int width = 0;
  int height = 0;
  // Only a shown, non-empty preview is written: a picture through the PNG painter, any other
  // layout as its text lines.
  if (result == kPreviewShown && bitmap.Layout != PreviewLayout::Empty) {
    if (bitmap.Layout == PreviewLayout::Picture) {
      if (!CanPaintPreview())
        err << UiText(text::kCliPreviewNoPainter) << '\n';
      else
        written = WritePreviewPng(bitmap, options.to, &width, &height);
    } else {
      written = WriteTextFile(options.to, JoinedLines(bitmap.Lines));
    }
    // When the build cannot paint, the no-painter message has already been printed, so no write
    // error is added.
    if (!written && CanPaintPreview())
      err << UiText(text::kCliCannotWrite, options.to) << '\n';
  }

  const std::string status = PreviewStatusText(result);
  if (options.format == OutputFormat::Json) {
    WriteJson(out, {{
                       {"id", int64_t{id}},
                       {"result", int64_t{result}},
                       {"status", status},
                       {"type", type_name},
                       {"captions", JoinedLines(bitmap.Captions)},
                       {"picture_width", int64_t{bitmap.Picture.Width}},
                       {"picture_height", int64_t{bitmap.Picture.Height}},
                       {"lines", static_cast<int64_t>(bitmap.Lines.size())},
                       {"width", int64_t{width}},
                       {"height", int64_t{height}},
                       {"to", written ? FieldValue(options.to) : FieldValue(std::monostate{})},
                   }});
  } else {
    // Prints the numeric result and the status text, or the type name when the status is empty,
    // then each caption on its own line.
    out << result << '\t' << (status.empty() ? type_name : status) << '\n';
    for (const std::string& caption : bitmap.Captions)
      out << caption << '\n';
    if (written)
      err << UiText(text::kCliPreviewWritten, options.to) << '\n';
  }
  // The exit status follows whether a file was written, so a preview that was not shown, or was
  // empty, fails.
  return written ? kExitSuccess : kExitFailure;
}

}  // namespace kestory::cli
