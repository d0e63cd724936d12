/*
 * Saves a byte buffer through a save dialog. The filter text is split into descriptions for the
 * dialog, and the chosen description's 1-based position picks both the extension put on the name
 * and how WriteDump writes: the raw bytes or HexDumpText. Only a failed write is reported, as an
 * error message through the current front end.
 */
#include "shell/dump_file.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "app/hex_dump.h"
#include "app/text_ids.h"
#include "catalogue/scan_session.h"
#include "shell/qt_text.h"

namespace kestory::shell {
namespace {

constexpr int kRawFilter = 1;
constexpr int kHexFilter = 2;
const char* const kDefaultExtension = ".bin";

}  // namespace

QStringList DumpFilterDescriptions(const QString& filter_text) {
  QStringList parts = filter_text.split('|');
  QStringList descriptions;
  for (qsizetype i = 0; i < parts.size(); i += 2)
    descriptions << parts[i];
  return descriptions;
}

QString DumpExtension(const QString& filter_text, int filter_index) {
  QStringList parts = filter_text.split('|');
  // Filter 1's pattern is part 1 and filter 2's is part 3; index 0 gives -1, which the check below
  // catches.
  qsizetype pattern_at = static_cast<qsizetype>(filter_index) * 2 - 1;
  if (filter_index < 1 || pattern_at >= parts.size())
    return QString::fromLatin1(kDefaultExtension);
  const QString& pattern = parts[pattern_at];
  qsizetype dot = pattern.indexOf('.');
  if (dot < 0)
    return QString::fromLatin1(kDefaultExtension);
  return pattern.mid(dot);
}

QString WithExtension(const QString& path, const QString& extension) {
  QString suffix = QFileInfo(path).suffix();
  QString base = path;
  // Example: with ".bin", "dump.txt" loses ".txt" and "dump." loses its trailing dot, so both
  // become "dump.bin".
  if (!suffix.isEmpty())
    base.chop(suffix.size() + 1);
  else if (base.endsWith('.'))
    base.chop(1);
  return base + extension;
}

QString WriteDump(const QString& path, int filter_index, const std::vector<uint8_t>& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return file.errorString();
  QByteArray data;
  if (filter_index == kRawFilter) {
    data = QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
  } else if (filter_index == kHexFilter) {
    std::string text = HexDumpText(bytes.data(), bytes.size());
    data = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
  }
  if (file.write(data) != data.size() || !file.flush())
    return file.errorString();
  return QString();
}

void DumpToFile(QWidget* parent, const std::vector<uint8_t>& bytes, const QString& proposed_name) {
  QString filter_text = QtText(text::kDumpFileFilter);
  QStringList filters = DumpFilterDescriptions(filter_text);
  QString chosen_filter;
  QString path = QFileDialog::getSaveFileName(parent, QString(), proposed_name,
                                              filters.join(QStringLiteral(";;")), &chosen_filter);
  if (path.isEmpty())
    return;
  // A chosen description not found in the list gives indexOf -1, hence index 0: the default
  // extension, and WriteDump writes no bytes into the truncated file.
  int filter_index = static_cast<int>(filters.indexOf(chosen_filter)) + 1;
  QString target = WithExtension(path, DumpExtension(filter_text, filter_index));
  QString failure = WriteDump(target, filter_index, bytes);
  if (failure.isEmpty())
    return;
  if (FrontEnd* front_end = CurrentFrontEnd()) {
    front_end->ShowMessage(ProgramTitle(), FromQt(target + QStringLiteral(": ") + failure),
                           kDialogError, MessageButtons::Ok);
  }
}

}  // namespace kestory::shell
