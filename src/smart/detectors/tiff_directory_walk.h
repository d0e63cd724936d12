// The TIFF directory walk shared by the TIFF and camera-raw detectors: follows the chain of image
// file directories (IFDs) from the header and gathers where the file's referenced bytes end.
//
// What the measured size covers: the directories, every value stored outside its entry, and the
// image data the strip (273/279), tile (324/325) and JPEG (513/514) tags point at, in the main
// chain and in the sub-directories it names (SubIFDs 330, EXIF 34665, GPS 34853, interoperability
// 40965); and at least up to the last next-directory pointer. A TIFF has no end marker and its
// pieces may lie anywhere, so the size is the end of the furthest piece found; bytes no tag points
// at (private maker-note blocks, padding) are not found. Pieces beyond the limit are not counted.
#pragma once

#include <cstdint>

#include "smart/smart_stream.h"

namespace kestory {

class TScanThread;

enum class TiffWalkEnd {
  kLastDirectory,  // the chain ended with a next-directory pointer of 0
  kLimit,          // a pointer or the position reached lay beyond the limit
  kRejected,       // odd offset, a directory seen twice, short read, allocation stop
};

struct TiffWalkResult {
  TiffWalkEnd End = TiffWalkEnd::kRejected;
  // The furthest end found (see above), counted from the candidate; 0 when rejected.
  int64_t Size = 0;
  // The furthest end of strip, tile and JPEG data, at most the limit (0: none found).
  int64_t DataEnd = 0;
  // The largest image width (256), length (257) and bits per sample (258) in the main chain.
  uint64_t Width = 0;
  uint64_t Height = 0;
  uint64_t BitsPerSample = 0;
};

// Walks the TIFF at the stream's position (the candidate); offsets and positions up to limit
// bytes from the candidate are followed. Leaves the stream where it was.
TiffWalkResult WalkTiffDirectories(SmartStream& stream, int64_t limit, TScanThread* scan);

}  // namespace kestory
