#include "app/text_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace kestory {

namespace {

constexpr int kFirstBufferSize = 1024;
// A longer text than this is taken as a faulty library.
constexpr int kMaxTextLength = 1024 * 1024;
constexpr const char kLibrarySuffix[] = ".so";
constexpr const char kGetMessageName[] = "GetMessage";

// A library that someone else could have replaced is not loaded: it must be a regular file owned
// by root or by this user and writable by its owner only.
bool IsTrustedLibraryFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  if (info.st_uid != 0 && info.st_uid != ::geteuid())
    return false;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::vector<std::string> CandidateFiles(const std::string& folder, const std::string& base_name) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    std::string name = item.path().filename().string();
    if (name.size() < base_name.size() + sizeof(kLibrarySuffix) - 1)
      continue;
    if (name.compare(0, base_name.size(), base_name) != 0)
      continue;
    if (!name.ends_with(kLibrarySuffix))
      continue;
    files.push_back(item.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

bool TextLibrary::Open(const std::string& folder, const std::string& base_name) {
  Close();
  if (folder.empty() || base_name.empty())
    return false;
  for (const std::string& file : CandidateFiles(folder, base_name)) {
    if (!IsTrustedLibraryFile(file))
      continue;
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
      continue;
    void* symbol = ::dlsym(handle, kGetMessageName);
    if (symbol == nullptr) {
      ::dlclose(handle);
      continue;
    }
    handle_ = handle;
    get_message_ = reinterpret_cast<GetMessageFunction>(symbol);
    path_ = file;
    return true;
  }
  return false;
}

void TextLibrary::Close() {
  if (handle_ != nullptr)
    ::dlclose(handle_);
  handle_ = nullptr;
  get_message_ = nullptr;
  path_.clear();
}

std::string TextLibrary::Text(int id) const {
  if (get_message_ == nullptr)
    return {};
  std::lock_guard<std::mutex> lock(call_mutex_);
  std::vector<char> buffer(kFirstBufferSize, '\0');
  int length = get_message_(id, buffer.data(), static_cast<int>(buffer.size()));
  if (length <= 0 || length > kMaxTextLength)
    return {};
  if (length >= static_cast<int>(buffer.size())) {
    buffer.assign(static_cast<size_t>(length) + 1, '\0');
    length = get_message_(id, buffer.data(), static_cast<int>(buffer.size()));
    if (length <= 0)
      return {};
  }
  // Whatever the library claims, the text ends within the buffer and at its first zero.
  size_t limit = std::min(static_cast<size_t>(length), buffer.size() - 1);
  return std::string(buffer.data(), std::find(buffer.data(), buffer.data() + limit, '\0'));
}

}  // namespace kestory
