// kestory-cli dump-boot: the first 512 bytes of a volume, raw or as a hex dump.
#include <fstream>

#include "app/hex_dump.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/scan_session.h"
#include "cli/cli_text_ids.h"
#include "cli/commands.h"
#include "cli/console_front_end.h"
#include "disk/drives.h"
#include "disk/sector_reader.h"

namespace kestory::cli {
namespace {

constexpr size_t kBootSectorBytes = 512;

// Only the first selected drive counts; -1 when none is selected.
int SelectedDrive() {
  for (size_t i = 0; i < Drives.size(); ++i) {
    if (Drives[i].Selected)
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int RunDumpBootCommand(const CliOptions& options, std::ostream& out, std::ostream& err) {
  if (int status = PrepareDrives(options, err); status != kExitSuccess)
    return status;
  int position = SelectedDrive();
  if (position < 0) {
    err << UiText(text::kCliDriveNotFound, options.drives.front()) << '\n';
    return kExitUsage;
  }
  // The front end is installed only around the probe, so anything reported while the volume is
  // opened goes to err. It is removed again before front_end goes out of scope.
  ConsoleFrontEnd front_end(err);
  InstallFrontEnd(&front_end);
  CurrentDrive = position;
  const DriveInfo& drive = Drives[position];
  auto probe = TBuffer::CreateProbe(std::string(1, drive.Letter));
  InstallFrontEnd(nullptr);
  // A probe that is not ready, or one that read fewer than 512 bytes, counts as an I/O error, and
  // no file is written.
  if (probe->OpenState != TBuffer::kReady || probe->Buffer.size() < kBootSectorBytes) {
    err << UiText(text::kDriveIoError) << '\n';
    return kExitFailure;
  }

  std::ofstream file(options.to, std::ios::binary | std::ios::trunc);
  if (options.hex) {
    file << HexDumpText(probe->Buffer.data(), kBootSectorBytes);
  } else {
    file.write(reinterpret_cast<const char*>(probe->Buffer.data()), kBootSectorBytes);
  }
  file.close();
  // Checked after close, so a failed open and a failed final flush are both caught.
  if (!file) {
    err << UiText(text::kCliCannotWrite, options.to) << '\n';
    return kExitFailure;
  }
  out << UiText(text::kCliBootSectorWritten, options.to) << '\n';
  return kExitSuccess;
}

}  // namespace kestory::cli
