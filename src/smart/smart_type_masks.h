// SmartScan type masks: bit n of a mask selects the detector whose TypeId is n (JPEG 1, BMP 2,
// PNG 3, GIF 4, TIFF 5, DOC 6 ... RAW 21). Constants only, so that the settings can name the
// default without waiting for the detectors to register.
#pragma once

#include <cstdint>

namespace kestory {

constexpr int64_t kSmartImagesMask = 0x30003E;
constexpr int64_t kSmartArchivesMask = 0x78000;
constexpr int64_t kSmartMsOfficeMask = 0xFC0;
constexpr int64_t kSmartOtherDocumentsMask = 0x80000;
constexpr int64_t kSmartOpenOfficeMask = 0x7000;
constexpr int64_t kSmartAllTypesMask = kSmartImagesMask | kSmartArchivesMask | kSmartMsOfficeMask |
                                       kSmartOtherDocumentsMask | kSmartOpenOfficeMask;

// True when the mask selects at least one type a detector carves.
constexpr bool SelectsSmartTypes(int64_t mask) {
  return (mask & kSmartAllTypesMask) != 0;
}

}  // namespace kestory
