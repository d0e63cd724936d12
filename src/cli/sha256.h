// SHA-256 (FIPS 180-4) of a byte stream or a file: kestory-cli recover reports the digest of each
// file it wrote, so that a script can check the copy it keeps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestory::cli {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t size);
  // The digest as 64 lowercase hex digits; the object is spent afterwards.
  std::string HexDigest();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> pending_{};
  size_t pending_size_ = 0;
  uint64_t total_bytes_ = 0;
};

// The digest and size of a file's bytes, read without following a symbolic link; nothing when it
// cannot be read.
struct FileDigest {
  std::string sha256;
  int64_t size = 0;
};
std::optional<FileDigest> DigestFile(const std::string& path);

}  // namespace kestory::cli
