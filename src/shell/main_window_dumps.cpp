// The raw dumps of the drive and list menus: a drive's boot sector and the MFT record of a found
// NTFS file, each saved through the dump dialog.
#include <memory>

#include "app/text_ids.h"
#include "catalogue/catalogue.h"
#include "disk/drive_info.h"
#include "disk/sector_reader.h"
#include "ntfs/mft_record_dump.h"
#include "restore/output_path.h"
#include "shell/dump_file.h"
#include "shell/main_window.h"
#include "shell/qt_text.h"

namespace kestory::shell {
namespace {

constexpr size_t kBootSectorBytes = 512;

}  // namespace

void Ttool::ReadFirstSectors() {
  for (int32_t position = 0; position < static_cast<int32_t>(Drives.size()); ++position) {
    const DriveInfo& drive = Drives[position];
    if (!drive.Selected)
      continue;
    CurrentDriveScope current(position);
    std::unique_ptr<TBuffer> probe = TBuffer::CreateProbe(std::string(1, drive.Letter));
    if (probe->OpenState != TBuffer::kReady || probe->Buffer.size() < kBootSectorBytes)
      continue;  // the reader has logged why
    std::vector<uint8_t> sector(probe->Buffer.begin(), probe->Buffer.begin() + kBootSectorBytes);
    QString letter = QString(QChar(drive.Letter)).toUpper();
    DumpToFile(this, sector, QtText(text::kBootSectorDumpName) + letter + QStringLiteral(".bin"));
  }
}

void Ttool::ReadSelectedMftRecords() {
  for (int32_t position = 0; position < CatalogueCount; ++position) {
    const FileInfo& entry = Catalogue[position];
    if (entry.Checked == 0 || entry.Kind != NtfsRecord)
      continue;
    std::vector<uint8_t> record = ReadEntryMftRecord(entry);
    if (record.empty())
      continue;
    // A found name is outside input: it proposes a file name, never a folder.
    DumpToFile(this, record, ToQt(SafeNameComponent(MftDumpName(entry.Name.str()))));
  }
}

}  // namespace kestory::shell
