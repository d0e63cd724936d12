// A candidate for a faster sort by name, measured beside SortCatalogue(0, 0): the same quicksort
// (middle pivot copied, I and J running towards each other, smaller part by recursion) over small
// keys instead of whole records. A key holds the name's first 24 bytes, upper-cased, as three
// big-endian numbers, and the name's handle, so most comparisons never leave the key array; only
// keys whose 24 bytes tie compare the full names (the pivot's is at hand, so one name is fetched).
// Every comparison gives the same answer as the record sort's, so the partition steps, and with
// them the order of equal names, are the same. The records are then moved into the new order once,
// following the permutation's cycles.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"

namespace kestory::bench {

constexpr size_t kKeyWords = 3;

struct NameKey {
  // The upper-cased name's first 24 bytes, eight to a word, big-endian, zero-padded.
  std::array<uint64_t, kKeyWords> words{};
  CatString name;  // for ties: the full name, without a trip through the record
  int32_t position = 0;
};

inline unsigned char UpperByte(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

inline int CompareUpperNames(std::string_view a, std::string_view b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    unsigned char ca = UpperByte(a[i]);
    unsigned char cb = UpperByte(b[i]);
    if (ca != cb)
      return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size())
    return 0;
  return a.size() < b.size() ? -1 : 1;
}

inline NameKey MakeNameKey(int32_t position) {
  NameKey key;
  key.name = Catalogue[position].Name;
  key.position = position;
  std::string_view name = key.name.view();
  for (size_t i = 0; i < 8 * kKeyWords; ++i) {
    uint64_t byte = i < name.size() ? UpperByte(name[i]) : 0;
    key.words[i / 8] |= byte << (8 * (7 - i % 8));
  }
  return key;
}

// The key comparison agrees with the full one: names hold no zero bytes, so a shorter name's
// padding sorts before any byte of a longer one. Keys that tie may still differ further on.
inline bool NameKeyBefore(const NameKey& a, const NameKey& b) {
  for (size_t word = 0; word < kKeyWords; ++word) {
    if (a.words[word] != b.words[word])
      return a.words[word] < b.words[word];
  }
  return CompareUpperNames(a.name.view(), b.name.view()) < 0;
}

inline void QuickSortKeys(std::vector<NameKey>& keys, int64_t left, int64_t right) {
  while (left < right) {
    const NameKey pivot = keys[(left + right) / 2];
    int64_t i = left;
    int64_t j = right;
    while (i <= j) {
      while (NameKeyBefore(keys[i], pivot))
        ++i;
      while (NameKeyBefore(pivot, keys[j]))
        --j;
      if (i <= j) {
        std::swap(keys[i], keys[j]);
        ++i;
        --j;
      }
    }
    if (j - left < right - i) {
      if (left < j)
        QuickSortKeys(keys, left, j);
      left = i;
    } else {
      if (i < right)
        QuickSortKeys(keys, i, right);
      right = j;
    }
  }
}

// Sorts positions 0..CatalogueCount-1 by name, A to Z, as SortCatalogue(0, 0) does.
inline void SortByNameWithKeys() {
  std::vector<NameKey> keys(static_cast<size_t>(CatalogueCount));
  for (int32_t position = 0; position < CatalogueCount; ++position)
    keys[position] = MakeNameKey(position);
  QuickSortKeys(keys, 0, int64_t{CatalogueCount} - 1);
  // Position k receives the record that was at keys[k].position.
  std::vector<bool> placed(keys.size(), false);
  for (int32_t start = 0; start < CatalogueCount; ++start) {
    if (placed[start])
      continue;
    FileInfo carried = Catalogue[start];
    int32_t target = start;
    while (true) {
      placed[target] = true;
      int32_t source = keys[target].position;
      if (source == start) {
        Catalogue[target] = carried;
        break;
      }
      Catalogue[target] = Catalogue[source];
      target = source;
    }
  }
}

}  // namespace kestory::bench
