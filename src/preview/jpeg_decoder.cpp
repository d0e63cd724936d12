// DecodeJpegPicture: libjpeg(-turbo) from memory, reduced while decoding with the DCT scaling
// (1/2, 1/4, 1/8), converted to 0xAARRGGBB pixels. Gray, YCbCr, RGB, CMYK and YCCK pictures,
// baseline and progressive.
//
// libjpeg reports fatal errors through error_exit, which must not return: ours longjmps back into
// RunDecoder. RunDecoder therefore holds no objects with destructors; everything it fills lives in
// the JpegSession of its caller, whose destructor releases the decompressor.
#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "preview/pixel_image.h"

namespace kestory {
namespace {

// The reductions the DCT scaling offers, largest first.
constexpr unsigned kScaleDenominators[] = {8, 4, 2};
constexpr unsigned kDcOnlyDenominator = 8;

// The memory the decompressor may use. A baseline picture needs a few rows of blocks; a progressive
// one keeps every coefficient of the picture (2 bytes each), so this admits a progressive photo of
// some 40 megapixels in full colour (80 with halved colour resolution) and stops a small file that
// announces a huge progressive picture before the allocation. libjpeg has no backing store here:
// above the limit it fails.
constexpr long kJpegMemoryLimit = 256L << 20;

// A progressive file may hold any number of scans, each a pass over the whole coefficient buffer:
// a small crafted file with thousands of empty scans keeps the decoder busy for minutes. Encoders
// write about ten.
constexpr int kMaxScans = 200;

// Markers met while looking for the last segment of a cut file.
constexpr uint8_t kMarkerLead = 0xFF;
constexpr std::string_view kFirstScanMarker = "\xFF\xDA";
constexpr uint8_t kFirstRestart = 0xD0;
constexpr uint8_t kLastRestart = 0xD7;

// Channels of the libjpeg output rows.
constexpr size_t kCmykChannels = 4;

struct JpegErrorManager {
  jpeg_error_mgr Library;  // first: libjpeg's callbacks get a pointer to it
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

struct JpegSession {
  jpeg_decompress_struct Info{};
  JpegErrorManager Error{};
  jpeg_progress_mgr Progress{};
  bool Created = false;
  std::vector<JSAMPLE> CmykRow;  // one output row of a CMYK picture before conversion
  std::vector<uint32_t> Row;     // one output row of a picture whose rows are not all kept

  JpegSession() = default;
  JpegSession(const JpegSession&) = delete;
  JpegSession& operator=(const JpegSession&) = delete;
  ~JpegSession() {
    if (Created)
      jpeg_destroy_decompress(&Info);
  }
};

void ExitWithMessage(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegErrorManager*>(info->err);
  (*info->err->format_message)(info, error->Message);
  std::longjmp(error->Jump, 1);
}

// Warnings (such as "premature end of data segment" of a truncated file) are not shown: the
// decoder fills the missing part and goes on.
void DiscardMessage(j_common_ptr /*info*/) {}

void LimitScans(j_common_ptr info) {
  if (info->is_decompressor) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) {
      auto* error = reinterpret_cast<JpegErrorManager*>(info->err);
      std::snprintf(error->Message, sizeof(error->Message), "more than %d scans", kMaxScans);
      std::longjmp(error->Jump, 1);
    }
  }
}

// The largest DCT reduction that keeps the longer side at least min(longer side,
// kPreviewPictureSide); the scaled size is the size divided and rounded up.
unsigned ScaleDenominator(uint32_t width, uint32_t height) {
  const uint64_t longer = std::max(width, height);
  const uint64_t wanted = std::min<uint64_t>(longer, kPreviewPictureSide);
  for (const unsigned denominator : kScaleDenominators) {
    if ((longer + denominator - 1) / denominator >= wanted)
      return denominator;
  }
  return 1;
}

constexpr uint32_t Opaque(uint32_t red, uint32_t green, uint32_t blue) {
  return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

// Adobe's encoders store CMYK (and the CMYK that YCCK converts back to) inverted, 255 meaning no
// ink; a CMYK picture without their APP14 marker stores ink amounts as they are.
void ConvertCmykRow(const JSAMPLE* cmyk, uint32_t* row, size_t width, bool inverted) {
  for (size_t x = 0; x < width; ++x, cmyk += kCmykChannels) {
    uint32_t c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    row[x] = Opaque(c * k / 255, m * k / 255, y * k / 255);
  }
}

// Whether every component's DC coefficients have begun to arrive (a scan carrying them has
// started): libjpeg notes the bits known of each coefficient, -1 for none yet.
bool DcCoefficientsArriving(const jpeg_decompress_struct& info) {
  for (int component = 0; component < info.num_components; ++component) {
    if (info.coef_bits[component][0] < 0)
      return false;
  }
  return true;
}

// The libjpeg output order whose bytes, read as a native 32-bit word, are 0xAARRGGBB.
J_COLOR_SPACE NativePixelOrder() {
  return std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
}

// Decodes data into picture; false (with the library's message in the session) on a fatal error.
// CheckPictureDimensions may throw from here: no libjpeg frame is on the stack then.
bool RunDecoder(JpegSession& session, std::string_view data, DecodedPicture& picture) {
  jpeg_decompress_struct& info = session.Info;
  info.err = jpeg_std_error(&session.Error.Library);
  session.Error.Library.error_exit = ExitWithMessage;
  session.Error.Library.output_message = DiscardMessage;
  if (setjmp(session.Error.Jump) != 0)
    return false;

  jpeg_create_decompress(&info);
  session.Created = true;
  info.mem->max_memory_to_use = kJpegMemoryLimit;
  session.Progress.progress_monitor = LimitScans;
  info.progress = &session.Progress;
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    std::snprintf(session.Error.Message, sizeof(session.Error.Message), "no picture, only tables");
    return false;
  }
  CheckPictureDimensions(info.image_width, info.image_height);

  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : NativePixelOrder();
  info.scale_num = 1;
  info.scale_denom = ScaleDenominator(info.image_width, info.image_height);
  // Reduced to 1/8, a block becomes one pixel, its DC coefficient: a progressive picture shows
  // as well from its first (DC) scans, and the AC scans after them, most of the file and of the
  // time, are left unread.
  const bool dc_only = info.progressive_mode && info.scale_denom == kDcOnlyDenominator;
  if (dc_only) {
    info.buffered_image = TRUE;
    info.do_block_smoothing = FALSE;  // it would guess AC coefficients, and blur the DC ones
  }
  jpeg_start_decompress(&info);
  if (dc_only) {
    while (!DcCoefficientsArriving(info)) {
      LimitScans(reinterpret_cast<j_common_ptr>(&info));
      const int status = jpeg_consume_input(&info);
      if (status == JPEG_REACHED_EOI || status == JPEG_SUSPENDED)
        break;
    }
    // Output follows the input through the scan being read, then stops.
    jpeg_start_output(&info, info.input_scan_number);
  }

  picture.Width = static_cast<int32_t>(info.image_width);
  picture.Height = static_cast<int32_t>(info.image_height);
  // Beyond 8 times the preview side the DCT scaling alone leaves more than needed: of its output,
  // every k-th row and column is kept.
  const auto keep_every =
      static_cast<uint32_t>(KeptPixelStep(info.output_width, info.output_height));
  PixelImage& pixels = picture.Pixels;
  pixels.Width = static_cast<int32_t>(KeptPixelCount(info.output_width, keep_every));
  pixels.Height = static_cast<int32_t>(KeptPixelCount(info.output_height, keep_every));
  pixels.Pixels.assign(static_cast<size_t>(pixels.Width) * pixels.Height, 0xFF000000u);
  if (cmyk)
    session.CmykRow.resize(static_cast<size_t>(info.output_width) * kCmykChannels);
  if (keep_every > 1)
    session.Row.resize(info.output_width);

  while (info.output_scanline < info.output_height) {
    const JDIMENSION y = info.output_scanline;
    const bool kept = y % keep_every == 0;
    uint32_t* kept_row = pixels.Pixels.data() + static_cast<size_t>(y / keep_every) * pixels.Width;
    // The whole output row, where libjpeg or the CMYK conversion writes it.
    uint32_t* row = keep_every > 1 ? session.Row.data() : kept_row;
    JSAMPROW target = cmyk ? session.CmykRow.data() : reinterpret_cast<JSAMPROW>(row);
    if (jpeg_read_scanlines(&info, &target, 1) != 1)
      break;  // cannot happen with a memory source (it never suspends); never loop on it
    if (!kept)
      continue;
    if (cmyk)
      ConvertCmykRow(session.CmykRow.data(), row, info.output_width, info.saw_Adobe_marker != 0);
    if (keep_every > 1) {
      for (int32_t x = 0; x < pixels.Width; ++x)
        kept_row[x] = row[static_cast<size_t>(x) * keep_every];
    }
  }
  return true;
}

std::optional<DecodedPicture> TryDecode(std::string_view data, std::string& message) {
  JpegSession session;
  DecodedPicture picture;
  if (RunDecoder(session, data, picture))
    return picture;
  message = session.Error.Message;
  return std::nullopt;
}

// Where the last segment of the data begins (its FF and marker), when that is after the first
// scan's header: npos otherwise. Entropy-coded data holds FF only before 00 (a stuffed FF) or a
// restart marker.
size_t LastSegmentAfterFirstScan(std::string_view data) {
  const size_t first_scan = data.find(kFirstScanMarker);
  if (first_scan == std::string_view::npos)
    return std::string_view::npos;
  for (size_t at = data.size() - 1; at > first_scan + 1; --at) {
    if (static_cast<uint8_t>(data[at - 1]) != kMarkerLead)
      continue;
    const auto marker = static_cast<uint8_t>(data[at]);
    if (marker != 0x00 && marker != kMarkerLead &&
        (marker < kFirstRestart || marker > kLastRestart))
      return at - 1;
  }
  return std::string_view::npos;
}

}  // namespace

DecodedPicture DecodeJpegPicture(std::string_view data) {
  std::string message;
  if (std::optional<DecodedPicture> picture = TryDecode(data, message))
    return std::move(*picture);
  // A file cut inside a segment header (a progressive picture has one before each scan) stops
  // libjpeg for good; without the cut segment the scans before it still show.
  const size_t cut = LastSegmentAfterFirstScan(data);
  std::string retry_message;
  if (cut != std::string_view::npos) {
    if (std::optional<DecodedPicture> picture = TryDecode(data.substr(0, cut), retry_message))
      return std::move(*picture);
  }
  throw PictureDecodeError("JPEG: " + message);
}

}  // namespace kestory
