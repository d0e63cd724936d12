// An output stream that keeps only the first bytes written to it: the preview of a file above the
// size limit needs its start (a JPEG's EXIF block), and a data routine that sees its writes refused
// reports a failure (the NTFS routines then empty their output). Writes past the kept bytes are
// taken and dropped; the stream's size is what was written, and reading back past the kept bytes
// gives zeros.
#pragma once

#include <cstdint>
#include <string>

#include "restore/restore_stream.h"

namespace kestory {

class PrefixMemoryStream : public RestoreStream {
 public:
  explicit PrefixMemoryStream(int64_t kept_bytes) : kept_bytes_(kept_bytes) {}

  int64_t Write(const void* data, int64_t count) override;
  int64_t Read(void* data, int64_t count) override;
  int64_t Position() const override { return position_; }
  bool Seek(int64_t position) override;
  int64_t Size() const override { return size_; }
  bool SetSize(int64_t size) override;

  // The kept bytes: the first min(Size, kept_bytes) of the stream.
  std::string TakeKeptBytes();

 private:
  int64_t kept_bytes_;
  std::string kept_;
  int64_t position_ = 0;
  int64_t size_ = 0;
};

}  // namespace kestory
