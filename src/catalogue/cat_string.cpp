// The catalogue's string pool: an arena of length-prefixed texts in large chunks, and an intern
// table so that every record of one folder shares the same copy of the folder path.
//
// Stored layout of one text: a uint32 length (host order, unaligned), the bytes, a zero byte.
// Chunks never move, so a handle stays valid until the pool is released. A mutex guards the arena
// and the intern table: the scan thread fills the pool while the main thread waits, and any
// later use from another thread stays safe too.
#include "catalogue/cat_string.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "catalogue/large_block.h"

namespace kestory {

namespace {

constexpr size_t kLengthBytes = CatString::kLengthBytes;
constexpr size_t kChunkBytes = size_t{4} << 20;

class StringPool {
 public:
  const char* Copy(std::string_view text) {
    std::lock_guard lock(mutex_);
    return CopyLocked(text);
  }

  const char* Intern(std::string_view text) {
    std::lock_guard lock(mutex_);
    // Engines append a folder's files one after the other: the last path is the likely one.
    if (last_path_ != nullptr && TextOf(last_path_) == text)
      return last_path_;
    auto found = paths_.find(text);
    if (found != paths_.end()) {
      last_path_ = found->data() - kLengthBytes;
      return last_path_;
    }
    const char* stored = CopyLocked(text);
    paths_.insert(TextOf(stored));
    last_path_ = stored;
    return stored;
  }

  void Release() {
    std::lock_guard lock(mutex_);
    paths_ = {};
    chunks_.clear();
    chunks_.shrink_to_fit();
    free_ = nullptr;
    free_bytes_ = 0;
    held_bytes_ = 0;
    last_path_ = nullptr;
  }

  size_t HeldBytes() {
    std::lock_guard lock(mutex_);
    // The intern table: its bucket array and one node (hash, link, view) per distinct path.
    size_t table_bytes = 0;
    if (!paths_.empty()) {
      table_bytes = paths_.bucket_count() * sizeof(void*) +
                    paths_.size() * (sizeof(std::string_view) + 2 * sizeof(void*));
    }
    return held_bytes_ + table_bytes;
  }

  static std::string_view TextOf(const char* stored) { return CatString::FromPool(stored).view(); }

 private:
  const char* CopyLocked(std::string_view text) {
    if (text.size() > UINT32_MAX - kLengthBytes - 1)
      throw std::length_error("pooled text");
    size_t needed = kLengthBytes + text.size() + 1;
    if (needed > free_bytes_)
      AddChunk(needed);
    char* stored = free_;
    uint32_t length = static_cast<uint32_t>(text.size());
    std::memcpy(stored, &length, kLengthBytes);
    if (!text.empty())
      std::memcpy(stored + kLengthBytes, text.data(), text.size());
    stored[kLengthBytes + text.size()] = '\0';
    free_ += needed;
    free_bytes_ -= needed;
    return stored;
  }

  void AddChunk(size_t at_least) {
    size_t size = at_least > kChunkBytes ? at_least : kChunkBytes;
    // The pages are only touched as texts are written.
    chunks_.emplace_back(static_cast<char*>(AllocateLargeBlock(size)));
    free_ = chunks_.back().get();
    free_bytes_ = size;
    held_bytes_ += size;
  }

  std::mutex mutex_;
  struct ChunkRelease {
    void operator()(char* chunk) const { ReleaseLargeBlock(chunk); }
  };
  std::vector<std::unique_ptr<char, ChunkRelease>> chunks_;
  char* free_ = nullptr;
  size_t free_bytes_ = 0;
  size_t held_bytes_ = 0;
  std::unordered_set<std::string_view> paths_;
  const char* last_path_ = nullptr;
};

StringPool& Pool() {
  static StringPool pool;
  return pool;
}

}  // namespace

CatString PoolName(std::string_view text) {
  if (text.empty())
    return {};
  return CatString::FromPool(Pool().Copy(text));
}

CatString PoolPath(std::string_view text) {
  if (text.empty())
    return {};
  return CatString::FromPool(Pool().Intern(text));
}

void ReleaseStringPool() {
  Pool().Release();
}

size_t StringPoolBytes() {
  return Pool().HeldBytes();
}

}  // namespace kestory
