/*
 * Computes SHA-256 incrementally. Update splits its input into 64-byte blocks and keeps any
 * remainder in pending_ until a later call completes it. Block folds each block into the
 * eight-word state_. HexDigest pads the message and prints state_. DigestFile streams a file
 * through one Sha256 in 1 MiB reads and counts the bytes alongside.
 */
#include "cli/sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace kestory::cli {
namespace {

constexpr std::array<uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// bits must be 1 to 31, since shifting a 32-bit value by 32 is undefined; every call here uses 2
// to 25.
constexpr uint32_t RotateRight(uint32_t value, int bits) {
  return (value >> bits) | (value << (32 - bits));
}

}  // namespace

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::Block(const uint8_t* block) {
  std::array<uint32_t, 64> w{};
  // Each four bytes form one word, with the first byte as the most significant.
  for (int i = 0; i < 16; ++i) {
    w[i] = (uint32_t{block[4 * i]} << 24) | (uint32_t{block[4 * i + 1]} << 16) |
           (uint32_t{block[4 * i + 2]} << 8) | uint32_t{block[4 * i + 3]};
  }
  // The other 48 words are mixed from earlier ones, taken 2, 7, 15 and 16 positions back.
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // The rounds work on a copy whose result is added to state_ word by word, so each block builds
  // on all earlier ones.
  std::array<uint32_t, 8> v = state_;
  for (int i = 0; i < 64; ++i) {
    const uint32_t s1 = RotateRight(v[4], 6) ^ RotateRight(v[4], 11) ^ RotateRight(v[4], 25);
    const uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
    const uint32_t t1 = v[7] + s1 + choice + kRoundConstants[i] + w[i];
    const uint32_t s0 = RotateRight(v[0], 2) ^ RotateRight(v[0], 13) ^ RotateRight(v[0], 22);
    const uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    v = {t1 + s0 + majority, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
  }
  for (size_t k = 0; k < state_.size(); ++k)
    state_[k] += v[k];
}

void Sha256::Update(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  total_bytes_ += size;
  // A partial block left by an earlier call is topped up first; if this input still leaves it
  // short of 64 bytes, nothing is hashed yet.
  if (pending_size_ > 0) {
    const size_t take = std::min(size, pending_.size() - pending_size_);
    std::copy(bytes, bytes + take, pending_.begin() + static_cast<ptrdiff_t>(pending_size_));
    pending_size_ += take;
    bytes += take;
    size -= take;
    if (pending_size_ < pending_.size())
      return;
    Block(pending_.data());
    pending_size_ = 0;
  }
  for (; size >= 64; bytes += 64, size -= 64)
    Block(bytes);
  // Fewer than 64 bytes remain here, so pending_ holds less than one block whenever Update
  // returns.
  std::copy(bytes, bytes + size, pending_.begin());
  pending_size_ = size;
}

std::string Sha256::HexDigest() {
  // The length is taken before the padding goes through Update, which adds the padding bytes to
  // total_bytes_ as well.
  const uint64_t bit_count = total_bytes_ * 8;
  // The padding: a one bit, zeros up to 56 bytes of a block, the message length in bits.
  uint8_t padding[72] = {0x80};
  // This ends the message on a block boundary. With 10 bytes pending, 46 bytes (0x80 and 45 zeros)
  // plus 8 length bytes make 64. With 60 pending, 60 + 60 + 8 = 128, which is two blocks.
  const size_t zeros_and_one = pending_size_ < 56 ? 56 - pending_size_ : 120 - pending_size_;
  for (int i = 0; i < 8; ++i)
    padding[zeros_and_one + static_cast<size_t>(i)] =
        static_cast<uint8_t>(bit_count >> (56 - 8 * i));
  Update(padding, zeros_and_one + 8);
  constexpr char kHex[] = "0123456789abcdef";
  std::string digest;
  for (uint32_t word : state_) {
    for (int shift = 28; shift >= 0; shift -= 4)
      digest += kHex[(word >> shift) & 0xF];
  }
  return digest;
}

std::optional<FileDigest> DigestFile(const std::string& path) {
  // O_NOFOLLOW makes opening a symbolic link fail, so a link gives nothing rather than its
  // target's digest.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  constexpr size_t kChunkBytes = 1 << 20;
  const auto buffer = std::make_unique<uint8_t[]>(kChunkBytes);
  Sha256 hash;
  FileDigest digest;
  for (;;) {
    const ssize_t got = read(fd, buffer.get(), kChunkBytes);
    // A read cut short by a signal is retried; any other read error closes the file and gives
    // nothing.
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      close(fd);
      return std::nullopt;
    }
    if (got == 0)
      break;
    hash.Update(buffer.get(), static_cast<size_t>(got));
    // size counts the bytes actually read, so it matches what was hashed.
    digest.size += got;
  }
  close(fd);
  digest.sha256 = hash.HexDigest();
  return digest;
}

}  // namespace kestory::cli
