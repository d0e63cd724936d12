// The byte stream the content detectors read: a position on a device (or a test buffer), reads
// from it, and whether the position lies in a cluster the volume's allocation map marks in use.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kestory {

class SmartStream {
 public:
  virtual ~SmartStream() = default;
  virtual int64_t Position() const = 0;
  // Any position may be set; reads beyond Size() return nothing.
  virtual void Seek(int64_t position) = 0;
  // Reads up to count bytes at the position and moves past them. The bytes read: fewer than count
  // at the end of the device, 0 past it or when the device cannot be read there.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // The device's size in bytes.
  virtual int64_t Size() const = 0;
  // True when the position lies in a cluster that the volume's allocation map marks in use. Only
  // a stream over a scanned drive knows; any other stream answers false.
  virtual bool IsAllocated() const { return false; }
};

// A stream over bytes in memory (tests, fuzzers, a file's own bytes).
class SmartMemoryStream : public SmartStream {
 public:
  explicit SmartMemoryStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  explicit SmartMemoryStream(const std::string& bytes)
      : bytes_(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) {}

  int64_t Position() const override { return position_; }
  void Seek(int64_t position) override { position_ = position; }
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }

 private:
  std::span<const uint8_t> bytes_;
  int64_t position_ = 0;
};

// Puts the stream back where it was when the scope began, however the scope ends.
class StreamPositionScope {
 public:
  explicit StreamPositionScope(SmartStream& stream)
      : stream_(stream), position_(stream.Position()) {}
  ~StreamPositionScope() { stream_.Seek(position_); }
  StreamPositionScope(const StreamPositionScope&) = delete;
  StreamPositionScope& operator=(const StreamPositionScope&) = delete;
  int64_t Start() const { return position_; }

 private:
  SmartStream& stream_;
  int64_t position_;
};

}  // namespace kestory
