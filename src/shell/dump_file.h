// Saving raw bytes (a boot sector) as a file the user names: raw, or as a hex dump.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class QWidget;

namespace kestory::shell {

// The save dialog's filters from a filter text of "description|pattern" pairs, in Qt's form
// (the descriptions).
QStringList DumpFilterDescriptions(const QString& filter_text);
// The extension for the chosen filter (1-based): its pattern from the first "." on; ".bin" when
// the filter text has no pattern at that index.
QString DumpExtension(const QString& filter_text, int filter_index);
// The chosen name with its extension replaced.
QString WithExtension(const QString& path, const QString& extension);
// Writes the bytes to path (replacing a file there): filter 1 raw, filter 2 as a hex dump, any
// other filter nothing. The system's reason when the file cannot be written, else empty.
QString WriteDump(const QString& path, int filter_index, const std::vector<uint8_t>& bytes);
// Shows the save dialog proposing a name and writes the dump when it is confirmed.
void DumpToFile(QWidget* parent, const std::vector<uint8_t>& bytes, const QString& proposed_name);

}  // namespace kestory::shell
