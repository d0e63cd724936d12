// The records are exchanged in place instead of copied to fresh storage: at ten million records a
// second copy would cost another 1.3 GiB, and the first touch of that much new memory costs more
// than the moves. Position k, in turn from the first, receives its record by one exchange with
// wherever that record is now; two small arrays track where every record has gone. The
// exchange partner of a later step is known (barring a rare intervening exchange) long before it
// is needed, so its memory is asked for ahead.
#include "catalogue/sort_move.h"

#include <type_traits>
#include <utility>

#include "catalogue/catalogue.h"

namespace kestory {

namespace {

// Records are exchanged as plain bytes: the pointers they own go with them, none is freed here.
static_assert(std::is_trivially_copyable_v<FileInfo>);

// How many steps ahead the memory of an exchange partner is asked for; the entry of the
// tracking array that names it is asked for twice as far ahead.
constexpr int64_t kPrefetchDistance = 16;

// A record spans up to three cache lines; it is about to be written.
void PrefetchRecord(const FileInfo& record) {
  const char* bytes = reinterpret_cast<const char*>(&record);
  __builtin_prefetch(bytes, 1);
  __builtin_prefetch(bytes + 64, 1);
  __builtin_prefetch(bytes + sizeof(FileInfo) - 1, 1);
}

}  // namespace

void MoveRecordsIntoOrder(const SortBuffer<int32_t>& order) {
  const int64_t count = static_cast<int64_t>(order.size());
  // where[r]: the position now holding the record that started at r; holder[p]: the starting
  // position of the record that position p now holds.
  SortBuffer<int32_t> where(order.size());
  SortBuffer<int32_t> holder(order.size());
  for (int64_t position = 0; position < count; ++position) {
    where[position] = static_cast<int32_t>(position);
    holder[position] = static_cast<int32_t>(position);
  }
  for (int64_t k = 0; k < count; ++k) {
    if (k + 2 * kPrefetchDistance < count)
      __builtin_prefetch(&where[order[k + 2 * kPrefetchDistance]]);
    if (k + kPrefetchDistance < count) {
      int32_t partner = where[order[k + kPrefetchDistance]];
      PrefetchRecord(Catalogue[partner]);
      __builtin_prefetch(&holder[partner], 1);
      __builtin_prefetch(&where[holder[k + kPrefetchDistance]], 1);
    }
    // Positions below k hold their final records, so the wanted one is at k or beyond.
    int32_t from = where[order[k]];
    if (from == k)
      continue;
    std::swap(Catalogue[static_cast<int32_t>(k)], Catalogue[from]);
    int32_t displaced = holder[k];
    where[displaced] = from;
    holder[from] = displaced;
  }
}

}  // namespace kestory
