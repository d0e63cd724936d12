/*
 * Turns the type names people type into SmartScan type masks, and type and group codes back into
 * names. ParseSmartTypeList splits a comma list and trims and lower-cases each item. It tries each
 * item as "all", a group name or a detector extension through NamedMask, then as a number through
 * ParseMask, and ORs the item masks together. Extensions can match only after the detectors are
 * registered, so parsing registers them when the filter list is empty.
 */
#include "smart/smart_type_names.h"

#include <array>
#include <cctype>
#include <charconv>
#include <utility>

#include "smart/detectors/detectors.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

// Read by NamedMask to turn a name into a group mask and by SmartGroupName to turn a code back
// into a name.
constexpr std::array<std::pair<int8_t, std::string_view>, 5> kGroupNames = {{
    {kSmartGroupImages, "images"},
    {kSmartGroupArchives, "archives"},
    {kSmartGroupMsOffice, "office"},
    {kSmartGroupOtherDocuments, "documents"},
    {kSmartGroupOpenOffice, "openoffice"},
}};

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// A number: a mask in hexadecimal ("0x30003E"), or in decimal.
bool ParseMask(std::string_view text, int64_t* mask) {
  // The prefix counts only with digits after it, so "0x" alone is read as decimal and fails
  // because from_chars stops at the 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex)
    text.remove_prefix(2);
  int64_t value = 0;
  auto [stop, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, hex ? 16 : 10);
  // The whole item must be digits, and the value must fit in 32 bits read as signed or unsigned,
  // so both "-1" and "0xFFFFFFFF" pass.
  if (error != std::errc() || stop != text.data() + text.size() || value < INT32_MIN ||
      value > UINT32_MAX)
    return false;
  *mask = value;
  return true;
}

// The mask of one named item; 0 when the name is unknown.
int64_t NamedMask(const std::string& name) {
  if (name == "all")
    return SmartGroupMask(0);
  for (const auto& [group, group_name] : kGroupNames) {
    if (name == group_name)
      return SmartGroupMask(group);
  }
  for (const TSmartFilterRec& rec : SmartFilters()) {
    // The first detector whose default extension or any listed extension matches wins; the mask is
    // the single bit of its TypeId.
    if (Lower(rec.Info.DefaultExt) == name)
      return int64_t{1} << rec.Info.TypeId;
    for (const std::string& extension : rec.Info.Extensions) {
      if (Lower(extension) == name)
        return int64_t{1} << rec.Info.TypeId;
    }
  }
  return 0;
}

}  // namespace

std::string SmartTypeNames(const TSmartFilterInfo& info) {
  std::string names;
  for (const std::string& extension : info.Extensions)
    names += (names.empty() ? "" : ",") + Lower(extension);
  return names;
}

std::string SmartGroupName(int8_t group) {
  for (const auto& [code, name] : kGroupNames) {
    if (code == group)
      return std::string(name);
  }
  return {};
}

bool ParseSmartTypeList(std::string_view list, int32_t* mask) {
  if (SmartFilters().empty())
    RegisterSmartDetectors();
  int64_t combined = 0;
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view item = Trimmed(list.substr(0, comma));
    // An empty item, from an empty list, a doubled comma or a trailing comma, rejects the whole
    // list.
    if (item.empty())
      return false;
    // Names first: "7z" is a type, not a number.
    int64_t item_mask = NamedMask(Lower(item));
    if (item_mask == 0 && !ParseMask(item, &item_mask))
      return false;
    combined |= item_mask;
    if (comma == std::string_view::npos)
      break;
    list.remove_prefix(comma + 1);
  }
  *mask = static_cast<int32_t>(static_cast<uint32_t>(combined));
  return true;
}

}  // namespace kestory
