// The boot-sector dump file: the extension follows the chosen filter of the dialog's filter text,
// filter 1 writes the raw bytes and filter 2 the hex dump.
#include "shell/dump_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <string>

#include "app/text_ids.h"
#include "shell/qt_text.h"
#include "support/recording_front_end.h"

namespace kestory::shell {
namespace {

TEST(DumpFileTest, ExtensionFollowsTheChosenFilter) {
  const QString filter = QtText(text::kDumpFileFilter);
  // The filter text yields one description per filter. The indexes in the cases below count from
  // 1, so index 1 is "Binary file (*.bin)" and index 2 is "Hex Dump (*.txt)".
  EXPECT_EQ(DumpFilterDescriptions(filter), (QStringList{QStringLiteral("Binary file (*.bin)"),
                                                         QStringLiteral("Hex Dump (*.txt)")}));
  struct Case {
    int filter_index;
    const char* chosen;
    const char* written;
  };
  // WithExtension swaps only the last suffix of the file name. For example, "/out.d/dump.tar.gz"
  // keeps the folder's dot and "dump.tar" and gives "dump.tar.bin". A bare trailing dot is reused,
  // so "/out/dump." becomes "dump.txt", not "dump..txt". Index 3 has no pattern and still gives
  // ".bin".
  const Case cases[] = {
      {1, "/out/boot sector - drive C.txt", "/out/boot sector - drive C.bin"},
      {2, "/out/boot sector - drive C.bin", "/out/boot sector - drive C.txt"},
      {2, "/out/dump", "/out/dump.txt"},
      {2, "/out/dump.", "/out/dump.txt"},
      {1, "/out.d/dump.tar.gz", "/out.d/dump.tar.bin"},
      {3, "/out/dump.txt", "/out/dump.bin"},  // no pattern at that index
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(WithExtension(QString::fromUtf8(c.chosen), DumpExtension(filter, c.filter_index)),
              QString::fromUtf8(c.written));
  }
}

TEST(DumpFileTest, RawAndHexContents) {
  kestory::testing::TempDir folder;
  std::vector<uint8_t> sector(512);
  for (size_t i = 0; i < sector.size(); ++i)
    sector[i] = static_cast<uint8_t>(i * 7);
  QString raw_path = ToQt(folder.File("boot.bin"));
  QString hex_path = ToQt(folder.File("boot.txt"));
  // WriteDump returns an empty string on success and error text otherwise.
  ASSERT_TRUE(WriteDump(raw_path, 1, sector).isEmpty());
  ASSERT_TRUE(WriteDump(hex_path, 2, sector).isEmpty());

  QFile raw(raw_path);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  QByteArray raw_bytes = raw.readAll();
  EXPECT_EQ(raw_bytes, QByteArray(reinterpret_cast<const char*>(sector.data()), 512));

  QFile hex(hex_path);
  ASSERT_TRUE(hex.open(QIODevice::ReadOnly));
  QList<QByteArray> lines = hex.readAll().split('\n');
  // 512 bytes at 16 per line make 32 lines. The final line ending leaves an empty 33rd piece after
  // the split.
  ASSERT_EQ(lines.size(), 33);  // 32 lines, each ending in CR LF
  EXPECT_TRUE(lines[0].startsWith("000: 00 07 0E"));
  // The last line starts at 31 * 16 = 496, which is 1F0 in three hex digits.
  EXPECT_TRUE(lines[31].startsWith("1F0:"));
  // The 70 characters are 3 offset digits, the colon, 16 bytes at three characters each, 2
  // characters between the bytes and the text, 16 text characters, and the CR left over by
  // splitting on LF.
  EXPECT_EQ(lines[0].size(), 3 + 1 + 48 + 2 + 16 + 1);

  // A missing parent folder is not created, so the write fails and reports text.
  EXPECT_FALSE(WriteDump(ToQt(folder.File("missing/boot.bin")), 1, sector).isEmpty());
}

}  // namespace
}  // namespace kestory::shell
