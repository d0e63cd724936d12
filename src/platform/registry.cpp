// The .reg value store: parsing and writing the Windows .reg text format, and the file itself
// with its lock, temporary file and rename.
//
// The text format, as read here:
//   Windows Registry Editor Version 5.00          (header; any line not recognised is skipped)
//   [HKEY_CURRENT_USER\SOFTWARE\Brelmont\Kestory]  (a key; "[-...]" deletes in .reg imports and is
//                                                   skipped here)
//   "name"="text"             REG_SZ, with \\ and \" as the only escapes
//   "name"=dword:0000002a     REG_DWORD, up to eight hex digits
//   "name"=hex:01,02          REG_BINARY
//   "name"=hex(2):41,00,00,00 REG_EXPAND_SZ as UTF-16LE bytes with the terminating zero
//   "name"=hex(1):...         REG_SZ in byte form (written for texts holding line breaks)
//   "name"=hex(4):...         REG_DWORD in byte form (four bytes)
//   @=...                     the key's default value (not used by the program; skipped)
// Hex data may continue on the next line after a trailing backslash. Lines end in LF or CRLF.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/text_codec.h"
#include "platform/write_all.h"

namespace kestory::platform {

namespace {

constexpr std::string_view kHeaderLine = "Windows Registry Editor Version 5.00";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Hex data lines are wrapped before this column, as the registry editor does.
constexpr size_t kHexWrapColumn = 76;
// A store file larger than this is not ours; it is treated as unreadable.
constexpr std::streamoff kMaxStoreSize = 16 * 1024 * 1024;

// Registry type numbers as they appear in "hex(n):".
constexpr uint32_t kRegNone = 0;
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;

char FoldCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && RegNamesEqual(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Key paths are kept without leading or trailing backslashes.
std::string NormalizeKeyPath(std::string_view path) {
  while (!path.empty() && path.front() == '\\')
    path.remove_prefix(1);
  while (!path.empty() && path.back() == '\\')
    path.remove_suffix(1);
  return std::string(path);
}

// A key path that the text format can hold: not empty, not starting like a deletion ("[-...]"),
// and on one line.
bool IsWritableKeyPath(std::string_view path) {
  return !path.empty() && path.front() != '-' &&
         path.find_first_of("\r\n") == std::string_view::npos;
}

bool IsWritableValueName(std::string_view name) {
  return name.find_first_of("\r\n") == std::string_view::npos;
}

bool IsDescendantPath(std::string_view candidate, std::string_view parent) {
  return candidate.size() > parent.size() && candidate[parent.size()] == '\\' &&
         RegNamesEqual(candidate.substr(0, parent.size()), parent);
}

// Reads a quoted string at the start of s ("..." with \\ and \" escapes). On success returns the
// text and leaves s after the closing quote.
std::optional<std::string> TakeQuoted(std::string_view& s) {
  if (s.empty() || s.front() != '"')
    return std::nullopt;
  std::string text;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return text;
    }
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      text.push_back(s[i + 1]);
      ++i;
      continue;
    }
    text.push_back(c);
  }
  return std::nullopt;
}

// "01,02,ff" (blanks allowed around the bytes; an empty list is no bytes).
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view s) {
  std::vector<uint8_t> bytes;
  s = TrimRight(TrimLeft(s));
  if (s.empty())
    return bytes;
  while (true) {
    s = TrimLeft(s);
    if (s.size() < 2)
      return std::nullopt;
    int high = HexDigit(s[0]);
    int low = HexDigit(s[1]);
    if (high < 0 || low < 0)
      return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    s = TrimLeft(s.substr(2));
    if (s.empty())
      return bytes;
    if (s.front() != ',')
      return std::nullopt;
    s = TrimLeft(s.substr(1));
    if (s.empty())
      return bytes;  // a trailing comma, as left by a wrapped line
  }
}

// UTF-16LE bytes of a registry string without its terminating zero code units (an odd last
// byte is dropped).
std::string Utf16LeRegBytesToText(const std::vector<uint8_t>& bytes) {
  size_t units = bytes.size() / 2;
  while (units > 0 && bytes[2 * units - 2] == 0 && bytes[2 * units - 1] == 0)
    --units;
  return Utf16LeBytesToUtf8(bytes.data(), units);
}

// The UTF-16LE bytes of a text and one terminating zero. Zero characters at the end of the text
// are left out: they could not be told from the terminator when read back.
std::vector<uint8_t> TextToUtf16LeRegBytes(const std::string& text) {
  std::u16string wide = Utf8ToUtf16(text);
  while (!wide.empty() && wide.back() == 0)
    wide.pop_back();
  std::vector<uint8_t> bytes;
  bytes.reserve(wide.size() * 2 + 2);
  for (char16_t unit : wide) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

std::optional<RegValue> ValueFromHexData(uint32_t type, const std::vector<uint8_t>& bytes) {
  switch (type) {
    case kRegSz:
      return RegValue::Sz(Utf16LeRegBytesToText(bytes));
    case kRegExpandSz:
      return RegValue::ExpandSz(Utf16LeRegBytesToText(bytes));
    case kRegBinary:
      return RegValue::Binary(bytes);
    case kRegDword:
      if (bytes.size() != 4)
        return std::nullopt;
      return RegValue::Dword(
          static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
          (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
    default:
      return std::nullopt;  // REG_NONE, REG_MULTI_SZ, REG_QWORD...: not kept by this store
  }
}

// The data part of a value line, after "=".
std::optional<RegValue> ParseValueData(std::string_view data) {
  data = TrimLeft(data);
  if (!data.empty() && data.front() == '"') {
    std::optional<std::string> text = TakeQuoted(data);
    if (!text || !TrimRight(data).empty())
      return std::nullopt;
    return RegValue::Sz(std::move(*text));
  }
  if (StartsWithNoCase(data, "dword:")) {
    std::string_view digits = TrimRight(data.substr(6));
    if (digits.empty() || digits.size() > 8)
      return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
      int digit = HexDigit(c);
      if (digit < 0)
        return std::nullopt;
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    return RegValue::Dword(value);
  }
  if (StartsWithNoCase(data, "hex:")) {
    std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(data.substr(4));
    if (!bytes)
      return std::nullopt;
    return RegValue::Binary(std::move(*bytes));
  }
  if (StartsWithNoCase(data, "hex(")) {
    size_t close = data.find("):");
    if (close == std::string_view::npos || close == 4 || close > 12)
      return std::nullopt;
    uint32_t type = 0;
    for (char c : data.substr(4, close - 4)) {
      int digit = HexDigit(c);
      if (digit < 0)
        return std::nullopt;
      type = type * 16 + static_cast<uint32_t>(digit);
    }
    std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(data.substr(close + 2));
    if (!bytes || type == kRegNone)
      return std::nullopt;
    return ValueFromHexData(type, *bytes);
  }
  return std::nullopt;  // "-" (delete) and anything unknown
}

// A line that continues on the next one: hex data ending in a backslash.
bool ContinuesOnNextLine(std::string_view line) {
  line = TrimRight(line);
  if (line.empty() || line.back() != '\\')
    return false;
  size_t equals = line.rfind("\"=");
  if (equals == std::string_view::npos)
    return false;
  return StartsWithNoCase(TrimLeft(line.substr(equals + 2)), "hex");
}

// Splits the text into logical lines, joining hex continuations.
std::vector<std::string> LogicalLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string pending;
  bool continuing = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (continuing) {
      pending.resize(TrimRight(pending).size() - 1);  // drop the backslash
      pending.append(TrimLeft(line));
      std::string_view tail = TrimRight(pending);
      continuing = !tail.empty() && tail.back() == '\\';
    } else {
      pending.assign(line);
      continuing = ContinuesOnNextLine(pending);
    }
    if (!continuing)
      lines.push_back(std::move(pending));
    if (!continuing)
      pending.clear();
  }
  if (continuing) {
    pending.resize(TrimRight(pending).size() - 1);
    lines.push_back(std::move(pending));
  }
  return lines;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"')
      out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

void AppendHexData(std::string& out, size_t line_start, const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (out.size() - line_start > kHexWrapColumn) {
      out.append("\\\n  ");
      line_start = out.size() - 2;
    }
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
    if (i + 1 < bytes.size())
      out.push_back(',');
  }
}

void AppendValue(std::string& out, const std::string& name, const RegValue& value) {
  size_t line_start = out.size();
  AppendQuoted(out, name);
  out.push_back('=');
  switch (value.type) {
    case RegType::Sz:
      if (value.text.find_first_of("\r\n") == std::string::npos) {
        AppendQuoted(out, value.text);
      } else {
        out.append("hex(1):");
        AppendHexData(out, line_start, TextToUtf16LeRegBytes(value.text));
      }
      break;
    case RegType::ExpandSz:
      out.append("hex(2):");
      AppendHexData(out, line_start, TextToUtf16LeRegBytes(value.text));
      break;
    case RegType::Binary:
      out.append("hex:");
      AppendHexData(out, line_start, value.bytes);
      break;
    case RegType::Dword: {
      char digits[9];
      std::snprintf(digits, sizeof digits, "%08x", value.dword);
      out.append("dword:").append(digits);
      break;
    }
  }
  out.push_back('\n');
}

// --- The store file ---------------------------------------------------------------------------

enum class ReadOutcome { Read, Missing, Failed };

ReadOutcome ReadStoreFile(const std::string& path, std::string& text) {
  text.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxStoreSize) {
    ::close(fd);
    return ReadOutcome::Failed;
  }
  char buffer[16384];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      ::close(fd);
      return ReadOutcome::Failed;
    }
    if (got == 0)
      break;
    text.append(buffer, static_cast<size_t>(got));
    if (static_cast<std::streamoff>(text.size()) > kMaxStoreSize) {
      ::close(fd);
      return ReadOutcome::Failed;
    }
  }
  ::close(fd);
  return ReadOutcome::Read;
}

// Makes the store's folder (mode 0700 for the folders created here).
bool EnsureFolder(const std::filesystem::path& folder) {
  if (folder.empty())
    return true;
  std::error_code error;
  if (std::filesystem::is_directory(folder, error))
    return true;
  if (!EnsureFolder(folder.parent_path()))
    return false;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  return std::filesystem::is_directory(folder, error);
}

// Replaces the file by a new one with the text: a temporary file in the same folder (mode 0600),
// flushed to disk, renamed over the old one.
bool ReplaceFileAtomically(const std::string& path, const std::string& text) {
  std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0)
    return false;
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok)
    ok = ::rename(pattern.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(pattern.c_str());
    return false;
  }
  int folder_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
  return true;
}

// Holds the inter-process lock on "<store>.lock" while it lives.
class StoreLock {
 public:
  explicit StoreLock(const std::string& store_path) {
    std::string lock_path = store_path + ".lock";
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
      return;
    int result;
    do {
      result = ::flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~StoreLock() {
    if (fd_ >= 0)
      ::close(fd_);  // closing releases the lock
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Read-modify-write of the whole store under the lock. change() returns false when it changed
// nothing, which skips the write.
template <typename Change>
bool ModifyStore(const std::string& path, Change change) {
  if (!EnsureFolder(std::filesystem::path(path).parent_path()))
    return false;
  StoreLock lock(path);
  if (!lock.Held())
    return false;
  std::string text;
  ReadOutcome outcome = ReadStoreFile(path, text);
  if (outcome == ReadOutcome::Failed)
    return false;  // never overwrite what could not be read
  RegKeys keys = ParseRegText(text);
  if (!change(keys))
    return true;
  return ReplaceFileAtomically(path, FormatRegText(keys));
}

RegKeys LoadStore(const std::string& path) {
  std::string text;
  if (ReadStoreFile(path, text) != ReadOutcome::Read)
    return {};
  return ParseRegText(text);
}

}  // namespace

RegValue RegValue::Sz(std::string text) {
  RegValue value;
  value.type = RegType::Sz;
  value.text = std::move(text);
  return value;
}

RegValue RegValue::ExpandSz(std::string text) {
  RegValue value;
  value.type = RegType::ExpandSz;
  value.text = std::move(text);
  return value;
}

RegValue RegValue::Dword(uint32_t number) {
  RegValue value;
  value.type = RegType::Dword;
  value.dword = number;
  return value;
}

RegValue RegValue::Binary(std::vector<uint8_t> bytes) {
  RegValue value;
  value.type = RegType::Binary;
  value.bytes = std::move(bytes);
  return value;
}

bool RegNameLess::operator()(std::string_view a, std::string_view b) const {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    unsigned char x = static_cast<unsigned char>(FoldCase(a[i]));
    unsigned char y = static_cast<unsigned char>(FoldCase(b[i]));
    if (x != y)
      return x < y;
  }
  return a.size() < b.size();
}

bool RegNamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i]))
      return false;
  }
  return true;
}

RegKeys ParseRegText(const std::string& input) {
  std::string_view text = input;
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom)
    text.remove_prefix(kUtf8Bom.size());
  RegKeys keys;
  RegValues* current = nullptr;
  for (const std::string& raw_line : LogicalLines(text)) {
    std::string_view line = TrimRight(TrimLeft(raw_line));
    if (line.empty() || line.front() == ';')
      continue;
    if (line.front() == '[') {
      current = nullptr;
      if (line.back() != ']' || line.size() < 3 || line[1] == '-')
        continue;
      std::string path = NormalizeKeyPath(line.substr(1, line.size() - 2));
      if (IsWritableKeyPath(path))
        current = &keys[path];
      continue;
    }
    if (current == nullptr || line.front() != '"')
      continue;  // header, "@" default value, junk
    std::optional<std::string> name = TakeQuoted(line);
    line = TrimLeft(line);
    if (!name || line.empty() || line.front() != '=')
      continue;
    std::optional<RegValue> value = ParseValueData(line.substr(1));
    if (!value)
      continue;
    // A later line for the same name (in any case) replaces the earlier one.
    auto existing = current->find(*name);
    if (existing != current->end())
      current->erase(existing);
    current->emplace(std::move(*name), std::move(*value));
  }
  return keys;
}

std::string FormatRegText(const RegKeys& keys) {
  std::string out(kHeaderLine);
  out.append("\n\n");
  for (const auto& [path, values] : keys) {
    out.append("[").append(path).append("]\n");
    for (const auto& [name, value] : values)
      AppendValue(out, name, value);
    out.push_back('\n');
  }
  return out;
}

RegistryStore::RegistryStore(std::string file_path) : file_path_(std::move(file_path)) {}

std::optional<RegValues> RegistryStore::ReadKey(const std::string& key_path) const {
  std::string path = NormalizeKeyPath(key_path);
  if (path.empty())
    return std::nullopt;
  RegKeys keys = LoadStore(file_path_);
  auto found = keys.find(path);
  if (found != keys.end())
    return found->second;
  for (const auto& entry : keys) {
    if (IsDescendantPath(entry.first, path))
      return RegValues{};
  }
  return std::nullopt;
}

bool RegistryStore::WriteValues(const std::string& key_path, const RegValues& values) {
  std::string path = NormalizeKeyPath(key_path);
  if (!IsWritableKeyPath(path))
    return false;
  for (const auto& entry : values) {
    if (!IsWritableValueName(entry.first))
      return false;
  }
  return ModifyStore(file_path_, [&](RegKeys& keys) {
    RegValues& key = keys[path];
    for (const auto& [name, value] : values) {
      auto existing = key.find(name);
      if (existing != key.end())
        key.erase(existing);
      key.emplace(name, value);
    }
    return true;
  });
}

bool RegistryStore::DeleteValue(const std::string& key_path, const std::string& name) {
  std::string path = NormalizeKeyPath(key_path);
  return ModifyStore(file_path_, [&](RegKeys& keys) {
    auto key = keys.find(path);
    return key != keys.end() && key->second.erase(name) > 0;
  });
}

bool RegistryStore::DeleteKey(const std::string& key_path) {
  std::string path = NormalizeKeyPath(key_path);
  if (path.empty())
    return false;
  return ModifyStore(file_path_, [&](RegKeys& keys) {
    bool changed = false;
    for (auto entry = keys.begin(); entry != keys.end();) {
      if (RegNamesEqual(entry->first, path) || IsDescendantPath(entry->first, path)) {
        entry = keys.erase(entry);
        changed = true;
      } else {
        ++entry;
      }
    }
    return changed;
  });
}

std::vector<std::string> RegistryStore::SubKeys(const std::string& key_path) const {
  std::string path = NormalizeKeyPath(key_path);
  std::set<std::string, RegNameLess> names;
  for (const auto& entry : LoadStore(file_path_)) {
    if (!IsDescendantPath(entry.first, path))
      continue;
    std::string_view rest = std::string_view(entry.first).substr(path.size() + 1);
    std::string_view child = rest.substr(0, rest.find('\\'));
    if (!child.empty())
      names.emplace(child);
  }
  return {names.begin(), names.end()};
}

}  // namespace kestory::platform
