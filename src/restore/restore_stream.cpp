// The memory and file output streams of the data routines.
#include "restore/restore_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestory {

namespace {

// Each Write call in WriteZeros takes at most this many bytes.
constexpr int64_t kZeroChunkBytes = 64 * 1024;

}  // namespace

int64_t RestoreStream::WriteZeros(int64_t count) {
  // This block is static, so it is filled once and then shared by every stream and every call.
  static const std::vector<char> zeros(kZeroChunkBytes, 0);
  int64_t taken = 0;
  while (taken < count) {
    int64_t chunk = std::min(count - taken, kZeroChunkBytes);
    int64_t written = Write(zeros.data(), chunk);
    // A partial write still counts toward the result, and then the loop ends. Example: count 150
    // KiB gives chunks of 64, 64 and 22 KiB. If the second chunk takes only 10 KiB, the result is
    // 74 KiB.
    if (written > 0)
      taken += written;
    if (written < chunk)
      break;
  }
  return taken;
}

// --- memory -------------------------------------------------------------------------------------

int64_t RestoreMemoryStream::Write(const void* data, int64_t count) {
  // At capacity, Write takes 0 bytes. The caller then sees a short write, which the tests use to
  // stand for a full disk.
  if (count <= 0 || position_ >= capacity_)
    return 0;
  int64_t taken = std::min(count, capacity_ - position_);
  // A position beyond the end after Seek is allowed. resize fills the gap with zero bytes: with
  // size 10, Seek(20) and a 5-byte write, the size becomes 25 and bytes 10..19 are zero.
  if (position_ + taken > Size())
    bytes_.resize(static_cast<size_t>(position_ + taken));
  std::memcpy(bytes_.data() + position_, data, static_cast<size_t>(taken));
  position_ += taken;
  return taken;
}

int64_t RestoreMemoryStream::Read(void* data, int64_t count) {
  if (count <= 0 || position_ >= Size())
    return 0;
  int64_t got = std::min(count, Size() - position_);
  std::memcpy(data, bytes_.data() + position_, static_cast<size_t>(got));
  position_ += got;
  return got;
}

bool RestoreMemoryStream::Seek(int64_t position) {
  if (position < 0)
    return false;
  // No capacity check is made here. Write refuses positions at or past the capacity.
  position_ = position;
  return true;
}

bool RestoreMemoryStream::SetSize(int64_t size) {
  if (size < 0 || size > capacity_)
    return false;
  bytes_.resize(static_cast<size_t>(size));
  // This keeps the position inside the new size, as RestoreStream::SetSize requires.
  position_ = std::min(position_, size);
  return true;
}

// --- file ---------------------------------------------------------------------------------------

RestoreFileStream::RestoreFileStream(int fd, Origin origin) : fd_(fd) {
  struct stat status {};
  // A Created file is taken as empty, so file_size_ stays 0 and no fstat call is made.
  if (origin == Origin::Existing && fd_ >= 0 && fstat(fd_, &status) == 0)
    file_size_ = status.st_size;
}

RestoreFileStream::~RestoreFileStream() {
  Close();
}

void RestoreFileStream::Fail(int error_code) {
  // Only the first error code is kept. A code of 0 is recorded as ENOSPC. The buffered bytes are
  // dropped, so a later Flush cannot write them.
  failed_ = true;
  if (error_code_ == 0)
    error_code_ = error_code == 0 ? ENOSPC : error_code;
  buffer_used_ = 0;
}

// pwrite until everything is out; a short write with no error means the file system is full.
bool RestoreFileStream::WriteOut(const char* data, int64_t count, int64_t offset) {
  while (count > 0) {
    ssize_t written = pwrite(fd_, data, static_cast<size_t>(count), offset);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      // pwrite returning 0 is treated as a full file system.
      Fail(written < 0 ? errno : ENOSPC);
      return false;
    }
    data += written;
    count -= written;
    offset += written;
    file_size_ = std::max(file_size_, offset);
  }
  return true;
}

bool RestoreFileStream::Flush() {
  if (failed_)
    return false;
  if (buffer_used_ == 0)
    return true;
  int64_t used = buffer_used_;
  // The buffer is emptied before writing, so a failed write is not tried again.
  buffer_used_ = 0;
  return WriteOut(buffer_.get(), used, buffer_offset_);
}

int64_t RestoreFileStream::Write(const void* data, int64_t count) {
  if (failed_ || fd_ < 0 || count <= 0)
    return 0;
  const char* bytes = static_cast<const char*>(data);
  // Bytes that do not continue the buffered run start a new one.
  if (buffer_used_ > 0 && position_ != buffer_offset_ + buffer_used_ && !Flush())
    return 0;
  // A new run starts at the current position.
  if (buffer_used_ == 0)
    buffer_offset_ = position_;
  // A write of 1 MiB or more into an empty buffer goes straight to the file, with no copy.
  if (buffer_used_ == 0 && count >= kBufferBytes) {
    if (!WriteOut(bytes, count, position_))
      return 0;
    position_ += count;
    return count;
  }
  if (!buffer_)
    buffer_.reset(new char[kBufferBytes]);
  int64_t taken = 0;
  while (taken < count) {
    int64_t chunk = std::min(count - taken, kBufferBytes - buffer_used_);
    std::memcpy(buffer_.get() + buffer_used_, bytes + taken, static_cast<size_t>(chunk));
    buffer_used_ += chunk;
    taken += chunk;
    if (buffer_used_ == kBufferBytes) {
      if (!Flush())
        return 0;
      // After a full buffer is flushed, the next run starts at the first byte not yet copied.
      // Example: with 4096 bytes free and an 8192-byte write, the flush follows the first 4096
      // bytes. The offset becomes position_ + 4096, and the other 4096 bytes are buffered there.
      buffer_offset_ = position_ + taken;
    }
  }
  position_ += count;
  return count;
}

int64_t RestoreFileStream::Read(void* data, int64_t count) {
  // Flushing first lets a read see bytes still in the buffer. A stream that has failed reads -1.
  if (fd_ < 0 || !Flush())
    return -1;
  char* bytes = static_cast<char*>(data);
  int64_t got = 0;
  while (got < count) {
    ssize_t read_now = pread(fd_, bytes + got, static_cast<size_t>(count - got), position_ + got);
    if (read_now < 0 && errno == EINTR)
      continue;
    if (read_now < 0)
      return -1;
    // A read of 0 bytes means the end of the file, so fewer than count bytes are returned.
    if (read_now == 0)
      break;
    got += read_now;
  }
  position_ += got;
  return got;
}

bool RestoreFileStream::Seek(int64_t position) {
  if (position < 0)
    return false;
  position_ = position;
  return true;
}

int64_t RestoreFileStream::Size() const {
  // The size counts buffered bytes that reach past the file's current end.
  return buffer_used_ == 0 ? file_size_ : std::max(file_size_, buffer_offset_ + buffer_used_);
}

bool RestoreFileStream::SetSize(int64_t size) {
  if (size < 0 || fd_ < 0 || !Flush())
    return false;
  // ftruncate is called only when the size changes. An extension reads back as zeros.
  if (size != file_size_ && ftruncate(fd_, size) != 0) {
    Fail(errno);
    return false;
  }
  file_size_ = size;
  position_ = std::min(position_, size);
  return true;
}

int64_t RestoreFileStream::SkipZeros(int64_t count) {
  if (failed_ || fd_ < 0 || count <= 0)
    return 0;
  // Past the end nothing needs writing: the gap reads as zeros once the size covers it, and the
  // file system keeps it as a hole where it can.
  if (position_ < Size())
    return WriteZeros(count);
  // Only the position moves, and Size stays as it was. A later Write or the final SetSize covers
  // the gap.
  position_ += count;
  return count;
}

bool RestoreFileStream::Close() {
  // Once the descriptor is closed, a repeated Close reports the earlier outcome.
  if (fd_ < 0)
    return !failed_;
  bool flushed = Flush();
  // A close error is recorded only when the flush worked, so an earlier error code is kept.
  if (close(fd_) != 0 && flushed)
    Fail(errno);
  fd_ = -1;
  buffer_.reset();
  return flushed && !failed_;
}

}  // namespace kestory
