// Sorting small keys instead of records: a text key holds the upper-cased first 24 bytes of the
// text as three big-endian words, so most comparisons never leave the key array; a number key
// holds the value mapped to an unsigned number that orders the same way. Both carry the record's
// position, which breaks ties and says where the record comes from.
#include "catalogue/sort_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/sort_halves.h"

namespace kestory {

namespace {

constexpr size_t kPrefixWords = 3;
constexpr size_t kPrefixBytes = kPrefixWords * sizeof(uint64_t);
// Paths are sorted by rank while there is at most one distinct path to this many records;
// beyond that, ranking them saves little, and they are sorted as texts.
constexpr size_t kRecordsPerDistinctPath = 8;
// How many records ahead the key builder asks for a record's text.
constexpr int32_t kTextPrefetchDistance = 16;
constexpr uint64_t kSignBit = uint64_t{1} << 63;

unsigned char UpperByte(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

// Upper-cased (ASCII letters) ordinal comparison of two texts from byte start on: <0, 0 or >0.
int CompareUpperCase(std::string_view a, std::string_view b, size_t start) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = start; i < common; ++i) {
    unsigned char ca = UpperByte(a[i]);
    unsigned char cb = UpperByte(b[i]);
    if (ca != cb)
      return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size())
    return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Left uninitialised on purpose: every key of the array is written before it is read.
struct TextKey {
  // The upper-cased text's first 24 bytes, eight to a word, most significant first, zero-padded;
  // each word inverted for a descending order.
  std::array<uint64_t, kPrefixWords> prefix;
  int32_t position;
  uint32_t length;  // the text's length, at most UINT32_MAX
};

struct NumberKey {
  uint64_t value;  // ascending order of value is the wanted order
  int32_t position;
};

// The eight bytes of a word with 'a'..'z' turned into 'A'..'Z', all at once: a byte's top bit in
// above_a is set when its low seven bits are at least 'a', in above_z when they are above 'z';
// bytes of 128 and up are left alone.
uint64_t UpperCaseBytes(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kTopBits = 0x8080808080808080ull;
  uint64_t low_seven = word & ~kTopBits;
  uint64_t above_a = low_seven + (0x80 - 'a') * kOnes;
  uint64_t above_z = low_seven + (0x80 - 'z' - 1) * kOnes;
  uint64_t lower_case = above_a & ~above_z & ~word & kTopBits;
  return word ^ (lower_case >> 2);
}

// Keys of different prefix order as their full texts do: a text that ends inside the prefix is
// padded with zero bytes, which sort before any byte of a longer text, as the shorter text does.
// A zero byte inside a text ties with the padding, and the full comparison settles it.
TextKey MakeTextKey(std::string_view text, int32_t position, bool descending) {
  unsigned char bytes[kPrefixBytes] = {};
  if (!text.empty())  // an empty name's view may have no data pointer at all
    std::memcpy(bytes, text.data(), std::min(text.size(), kPrefixBytes));
  TextKey key;
  for (size_t word = 0; word < kPrefixWords; ++word) {
    uint64_t value = 0;
    std::memcpy(&value, bytes + word * sizeof(uint64_t), sizeof(uint64_t));
    value = UpperCaseBytes(value);
    if constexpr (std::endian::native == std::endian::little)
      value = __builtin_bswap64(value);
    key.prefix[word] = descending ? ~value : value;
  }
  key.position = position;
  key.length = static_cast<uint32_t>(std::min<size_t>(text.size(), UINT32_MAX));
  return key;
}

class TextBefore {
 public:
  TextBefore(CatString FileInfo::*field, bool descending)
      : field_(field), descending_(descending) {}

  bool operator()(const TextKey& a, const TextKey& b) const {
    for (size_t word = 0; word < kPrefixWords; ++word) {
      if (a.prefix[word] != b.prefix[word])
        return a.prefix[word] < b.prefix[word];
    }
    // Same first 24 bytes. When one text ends within them, the other starts with it, so the
    // shorter sorts first; only two longer texts need their remaining bytes compared.
    int order = 0;
    if (a.length <= kPrefixBytes || b.length <= kPrefixBytes) {
      if (a.length != b.length)
        order = a.length < b.length ? -1 : 1;
    } else {
      order = CompareUpperCase((Catalogue[a.position].*field_).view(),
                               (Catalogue[b.position].*field_).view(), kPrefixBytes);
    }
    if (order != 0)
      return descending_ ? order > 0 : order < 0;
    return a.position < b.position;
  }

 private:
  CatString FileInfo::*field_;
  bool descending_;
};

// A function object rather than a function, so that the sort inlines the comparison.
struct NumberBefore {
  bool operator()(const NumberKey& a, const NumberKey& b) const {
    if (a.value != b.value)
      return a.value < b.value;
    return a.position < b.position;
  }
};

uint64_t OrderedSigned(int64_t value) {
  return static_cast<uint64_t>(value) ^ kSignBit;
}

// Negative numbers below positive ones, both in numeric order; -0 is 0. A NaN lands past the
// infinities of its sign instead of upsetting the sort.
uint64_t OrderedDouble(double value) {
  if (value == 0)
    value = 0;
  uint64_t bits = std::bit_cast<uint64_t>(value);
  return (bits & kSignBit) != 0 ? ~bits : bits | kSignBit;
}

uint64_t OrderedNumber(const FileInfo& record, SortKey key) {
  switch (key) {
    case SortKey::Status:
      return OrderedSigned(record.Status);
    case SortKey::Size:
      return OrderedSigned(record.Size);
    case SortKey::Created:
      return OrderedDouble(record.Created);
    case SortKey::Modified:
      return OrderedDouble(record.Modified);
    case SortKey::RecordNo:
    case SortKey::Name:
    case SortKey::Path:
      break;
  }
  return OrderedSigned(record.RecordNo);
}

// Builds and sorts the keys (two halves on two threads for a large catalogue, then merged) and
// lists their positions.
template <typename Key, typename MakeKey, typename Before>
SortBuffer<int32_t> SortKeys(MakeKey make_key, Before before, int32_t two_threads_from) {
  const int64_t count = CatalogueCount;
  SortBuffer<Key> keys(static_cast<size_t>(count));
  SortBuffer<int32_t> order(static_cast<size_t>(count));
  int64_t middle = ForBothHalves(count, two_threads_from, [&](int64_t from, int64_t to) {
    for (int64_t position = from; position < to; ++position)
      keys[position] = make_key(static_cast<int32_t>(position));
    std::sort(keys.data() + from, keys.data() + to, before);
  });
  const Key* left = keys.data();
  const Key* left_end = keys.data() + middle;
  const Key* right = left_end;
  const Key* right_end = keys.data() + count;
  for (size_t k = 0; k < order.size(); ++k) {
    int32_t& slot = order[k];
    if (right == right_end || (left != left_end && !before(*right, *left)))
      slot = (left++)->position;
    else
      slot = (right++)->position;
  }
  return order;
}

// Folder paths are pooled once and shared by every record in the folder, so a catalogue holds
// few distinct path texts. Each distinct text gets its rank in the column's order (texts equal
// but for letter case share one) and the records are sorted by rank, which spares the
// comparisons of paths that share their first 24 bytes. Gives up (nothing) when the distinct
// texts pass max_distinct.
std::optional<SortBuffer<uint32_t>> PathRanks(size_t max_distinct) {
  const size_t count = static_cast<size_t>(CatalogueCount);
  SortBuffer<uint32_t> ranks(count);  // first the index of the record's text, then its rank
  std::unordered_map<const char*, uint32_t> index_of_text;
  std::vector<CatString> texts;
  const char* previous = nullptr;
  uint32_t previous_index = 0;
  for (size_t position = 0; position < count; ++position) {
    CatString path = Catalogue[static_cast<int32_t>(position)].Path;
    // Records of one folder mostly follow each other: look up only where the text changes.
    if (position == 0 || path.c_str() != previous) {
      auto [entry, added] =
          index_of_text.try_emplace(path.c_str(), static_cast<uint32_t>(texts.size()));
      if (added) {
        if (texts.size() == max_distinct)
          return std::nullopt;
        texts.push_back(path);
      }
      previous = path.c_str();
      previous_index = entry->second;
    }
    ranks[position] = previous_index;
  }
  std::vector<uint32_t> by_text(texts.size());
  for (size_t i = 0; i < by_text.size(); ++i)
    by_text[i] = static_cast<uint32_t>(i);
  std::sort(by_text.begin(), by_text.end(), [&texts](uint32_t a, uint32_t b) {
    return CompareUpperCase(texts[a].view(), texts[b].view(), 0) < 0;
  });
  std::vector<uint32_t> rank_of_text(texts.size());
  uint32_t rank = 0;
  for (size_t i = 0; i < by_text.size(); ++i) {
    if (i > 0 && CompareUpperCase(texts[by_text[i - 1]].view(), texts[by_text[i]].view(), 0) != 0)
      ++rank;
    rank_of_text[by_text[i]] = rank;
  }
  for (size_t position = 0; position < count; ++position)
    ranks[position] = rank_of_text[ranks[position]];
  return ranks;
}

// Sorts by a value per position, ascending (descending: largest first).
template <typename ValueAt>
SortBuffer<int32_t> SortNumbers(ValueAt value_at, bool descending, int32_t two_threads_from) {
  return SortKeys<NumberKey>(
      [&value_at, descending](int32_t position) {
        uint64_t value = value_at(position);
        return NumberKey{descending ? ~value : value, position};
      },
      NumberBefore(), two_threads_from);
}

}  // namespace

SortBuffer<int32_t> SortedPositions(SortKey key, bool descending, int32_t two_threads_from) {
  if (key == SortKey::Path) {
    std::optional<SortBuffer<uint32_t>> ranks =
        PathRanks(static_cast<size_t>(CatalogueCount) / kRecordsPerDistinctPath);
    if (ranks) {
      const SortBuffer<uint32_t>& rank_of = *ranks;
      return SortNumbers([&rank_of](int32_t position) { return uint64_t{rank_of[position]}; },
                         descending, two_threads_from);
    }
  }
  if (key == SortKey::Name || key == SortKey::Path) {
    CatString FileInfo::*field = key == SortKey::Name ? &FileInfo::Name : &FileInfo::Path;
    return SortKeys<TextKey>(
        [field, descending](int32_t position) {
          // Once sorted, records point all over the pool: ask for a later record's text early.
          if (position < CatalogueCount - kTextPrefetchDistance)
            __builtin_prefetch((Catalogue[position + kTextPrefetchDistance].*field).c_str());
          return MakeTextKey((Catalogue[position].*field).view(), position, descending);
        },
        TextBefore(field, descending), two_threads_from);
  }
  return SortNumbers([key](int32_t position) { return OrderedNumber(Catalogue[position], key); },
                     descending, two_threads_from);
}

}  // namespace kestory
