/*
 * Resolves numbered texts by asking the language file, then the text library, then the built-in
 * table, and returning the first non-empty result. UiText turns n into an id, substitutes the
 * program title for "%0" and then arg for "%s". One static TextSources holds both loaded sources
 * behind a shared mutex. The open and close functions take it exclusively, and lookups take it
 * shared.
 */
#include "app/texts.h"

#include <memory>
#include <optional>
#include <shared_mutex>

#include "app/builtin_texts.h"
#include "app/language_file.h"
#include "app/settings.h"
#include "app/text_library.h"

namespace kestory {

namespace {

constexpr int kUiTextBase = 10000;
constexpr int kProgramTitleText = 1403;
constexpr std::string_view kTitlePlaceholder = "%0";
constexpr std::string_view kArgumentPlaceholder = "%s";

// The open sources. Opening and closing take the lock exclusively; lookups share it.
struct TextSources {
  std::shared_mutex mutex;
  std::optional<ResourceFile> language_file;
  TextLibrary library;
};

TextSources& Sources() {
  static TextSources sources;
  return sources;
}

void ReplaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
  size_t position = 0;
  while ((position = text.find(placeholder, position)) != std::string::npos) {
    text.replace(position, placeholder.size(), value);
    // Skipping past the inserted value stops a value that itself contains the placeholder from
    // being expanded again; replacing "%s" in "a%s" with "%s" gives "a%s" and ends.
    position += value.size();
  }
}

}  // namespace

std::string RawText(int id, const std::string& fallback) {
  // Ids are plain numbers here; the original's "an id above 0xFFFF is a text address" has no
  // counterpart, so such ids simply find nothing.
  TextSources& sources = Sources();
  {
    std::shared_lock lock(sources.mutex);
    if (sources.language_file) {
      std::string text = sources.language_file->Text(id);
      if (!text.empty())
        return text;
    }
    std::string text = sources.library.Text(id);
    if (!text.empty())
      return text;
  }
  // The built-in table is read after the shared lock is released.
  std::string_view builtin = BuiltinText(id);
  if (!builtin.empty())
    return std::string(builtin);
  return fallback;
}

std::string UiText(int n, const std::string& arg) {
  // For example, n = 5 reads id 10005 and n = -1403 reads id 1403.
  std::string text = RawText(n < 0 ? -n : kUiTextBase + n);
  // The title is looked up only when "%0" appears. RawText has already released its lock here, so
  // ProgramTitle's own lookup does not nest locks.
  if (text.find(kTitlePlaceholder) != std::string::npos) {
    ReplaceAll(text, kTitlePlaceholder, ProgramTitle());
  }
  ReplaceAll(text, kArgumentPlaceholder, arg);
  return text;
}

std::string ProgramTitle() {
  std::string title = RawText(kProgramTitleText);
  // An empty branding text falls back to the product name.
  return title.empty() ? ProductName() : title;
}

bool OpenLanguageFile(const std::string& path) {
  // The file is loaded before the exclusive lock, so reading it does not hold up lookups. A failed
  // load still replaces, and so closes, the file that was open.
  std::optional<ResourceFile> file = ResourceFile::Load(path);
  TextSources& sources = Sources();
  std::unique_lock lock(sources.mutex);
  sources.language_file = std::move(file);
  return sources.language_file.has_value();
}

void CloseLanguageFile() {
  TextSources& sources = Sources();
  std::unique_lock lock(sources.mutex);
  sources.language_file.reset();
}

bool LanguageFileOpen() {
  TextSources& sources = Sources();
  std::shared_lock lock(sources.mutex);
  return sources.language_file.has_value();
}

std::vector<uint8_t> LanguageFileRawData(int number) {
  TextSources& sources = Sources();
  std::shared_lock lock(sources.mutex);
  if (!sources.language_file)
    return {};
  return sources.language_file->RawData(number);
}

bool OpenTextLibrary(const std::string& folder, const std::string& base_name) {
  TextSources& sources = Sources();
  std::unique_lock lock(sources.mutex);
  return sources.library.Open(folder, base_name);
}

void CloseTextLibrary() {
  TextSources& sources = Sources();
  std::unique_lock lock(sources.mutex);
  sources.library.Close();
}

}  // namespace kestory
