// The size of an Office compound file (DOC, XLS, PPT share it), read from its allocation table.
#pragma once

#include <cstdint>

#include "smart/smart_filters.h"
#include "smart/smart_stream.h"

namespace kestory {

class TScanThread;

// The file ends with its last used sector: size = u x S + S (the header sector), where S is the
// sector size and u the position, counted from 1, of the last FAT entry that is not free.
// Rejects a header whose FAT sectors (listed in the header and the DIFAT chain) repeat or differ
// in number from the header's count, a DIFAT chain longer than the header says, a short read, an
// allocated DIFAT sector (allocation stop), and u of 2 or less.
SmartMeasure MeasureCompoundFile(SmartStream& stream, int32_t type_id, TScanThread* scan);

}  // namespace kestory
