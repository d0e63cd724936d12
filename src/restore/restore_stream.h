// The output stream a data routine writes a file's data into: a file under the destination (the
// restore) or memory (the preview). A routine writes from position 0 on, may step back to re-read
// and overwrite what it wrote (compressed NTFS units), and may cut or extend the result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestory {

class RestoreStream {
 public:
  virtual ~RestoreStream() = default;
  // Writes count bytes at the position and moves it on. Returns the bytes taken: fewer than count
  // when the destination is full or failed (the routine then ends with code 3).
  virtual int64_t Write(const void* data, int64_t count) = 0;
  // Reads up to count bytes at the position and moves it on; the bytes read, -1 on an error.
  virtual int64_t Read(void* data, int64_t count) = 0;
  virtual int64_t Position() const = 0;
  virtual bool Seek(int64_t position) = 0;
  virtual int64_t Size() const = 0;
  // Cuts the stream to size or extends it with zeros; a position beyond the new end moves to it.
  virtual bool SetSize(int64_t size) = 0;

  // Writes count zero bytes (padding, zeros inside what is already written); the bytes taken.
  int64_t WriteZeros(int64_t count);
  // count zero bytes that need not take room: a file stream leaves a hole when they lie past its
  // end (the final SetSize makes it), others write them as WriteZeros does. The bytes taken.
  virtual int64_t SkipZeros(int64_t count) { return WriteZeros(count); }
};

// A stream in memory: what the preview hands the data routines, and the tests' output.
class RestoreMemoryStream : public RestoreStream {
 public:
  int64_t Write(const void* data, int64_t count) override;
  int64_t Read(void* data, int64_t count) override;
  int64_t Position() const override { return position_; }
  bool Seek(int64_t position) override;
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  bool SetSize(int64_t size) override;

  const std::string& Bytes() const { return bytes_; }
  // Hands the bytes over and leaves the stream empty.
  std::string TakeBytes() {
    position_ = 0;
    return std::move(bytes_);
  }
  // Bytes beyond this size are refused (a preview's limit; tests use it as a full disk).
  void SetCapacity(int64_t capacity) { capacity_ = capacity; }

 private:
  std::string bytes_;
  int64_t position_ = 0;
  int64_t capacity_ = INT64_MAX;
};

// A stream over an open file descriptor, with large buffered writes: a data routine writes a
// cluster at a time, the file receives writes of up to kBufferBytes. A write the file system
// refuses (ENOSPC, EIO, ...) puts the stream into a failed state: that Write and every later one
// take 0 bytes, and Flush and Close report false.
class RestoreFileStream : public RestoreStream {
 public:
  static constexpr int64_t kBufferBytes = 1 << 20;

  // Takes ownership of fd (closed by Close or the destructor). A file just created is known to be
  // empty; any other file's size is asked of the system.
  enum class Origin { Existing, Created };
  explicit RestoreFileStream(int fd, Origin origin = Origin::Existing);
  ~RestoreFileStream() override;
  RestoreFileStream(const RestoreFileStream&) = delete;
  RestoreFileStream& operator=(const RestoreFileStream&) = delete;

  int64_t Write(const void* data, int64_t count) override;
  int64_t Read(void* data, int64_t count) override;
  int64_t Position() const override { return position_; }
  bool Seek(int64_t position) override;
  int64_t Size() const override;
  bool SetSize(int64_t size) override;
  int64_t SkipZeros(int64_t count) override;

  // Writes the buffered bytes to the file; false when the stream has failed.
  bool Flush();
  // Flushes and closes the file; false when a write or the close failed.
  bool Close();
  int fd() const { return fd_; }
  bool Failed() const { return failed_; }
  // errno of the failure, 0 when none.
  int ErrorCode() const { return error_code_; }

 private:
  bool WriteOut(const char* data, int64_t count, int64_t offset);
  void Fail(int error_code);

  int fd_ = -1;
  // Allocated on the first buffered write and left uninitialised: a small file touches only the
  // pages it uses.
  std::unique_ptr<char[]> buffer_;
  int64_t buffer_offset_ = 0;  // file offset of buffer_[0]
  int64_t buffer_used_ = 0;
  int64_t position_ = 0;
  int64_t file_size_ = 0;  // size of the file without the buffered bytes
  bool failed_ = false;
  int error_code_ = 0;
};

}  // namespace kestory
