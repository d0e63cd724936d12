// The text library: an optional shared library beside the program, named after it
// ("<program>*.so"), that exports
//   extern "C" int GetMessage(int id, char* buffer, int size);
// which copies the UTF-8 text of the id into the buffer (at most size bytes) and returns the
// text's full length (0 when it has none).
#pragma once

#include <mutex>
#include <string>

namespace kestory {

class TextLibrary {
 public:
  using GetMessageFunction = int (*)(int id, char* buffer, int size);

  TextLibrary() = default;
  ~TextLibrary() { Close(); }
  TextLibrary(const TextLibrary&) = delete;
  TextLibrary& operator=(const TextLibrary&) = delete;

  // Loads the files "<base_name>*.so" of the folder in name order and keeps the first that
  // exports GetMessage; the others are unloaded. True when one was kept.
  bool Open(const std::string& folder, const std::string& base_name);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  // The library's path when one is open.
  const std::string& Path() const { return path_; }

  // The text of the id; empty when no library is open or it has none.
  std::string Text(int id) const;

 private:
  void* handle_ = nullptr;
  GetMessageFunction get_message_ = nullptr;
  std::string path_;
  mutable std::mutex call_mutex_;  // the library's function is not assumed to be thread-safe
};

}  // namespace kestory
