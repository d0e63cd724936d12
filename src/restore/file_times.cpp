// futimens for the last-write time; the NTFS creation time through ntfs-3g's extended attribute.
#include "restore/file_times.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <cmath>

#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "restore/data_routines.h"

namespace kestory {

namespace {

constexpr double kUnixEpochDays = 25569.0;     // 1970-01-01 as a date-time
constexpr double kFirstValidDays = -109205.0;  // 1601-01-01, the NTFS epoch
constexpr double kLastValidDays = 2958466.0;   // 10000-01-01
constexpr double kMillisecondsPerDay = 86400000.0;
constexpr int64_t kNtfsEpochToUnixMs = 11644473600000;  // 1601-01-01 .. 1970-01-01
constexpr int64_t kNtfsTicksPerMs = 10000;              // 100-ns units
constexpr const char* kNtfsCreationTimeAttribute = "system.ntfs_crtime";

struct timespec ToTimespec(int64_t unix_ms) {
  int64_t seconds = unix_ms / 1000;
  int64_t ms = unix_ms % 1000;
  if (ms < 0) {
    ms += 1000;
    --seconds;
  }
  struct timespec time {};
  time.tv_sec = static_cast<time_t>(seconds);
  time.tv_nsec = static_cast<long>(ms * 1000000);
  return time;
}

// Set when the destination refused the attribute as unsupported: the other files of the same
// restore run (thousands, into the same destination) are not asked again.
bool creation_time_unsupported = false;

void ForgetCreationTimeRefusal() {
  creation_time_unsupported = false;
}

// ntfs-3g takes the creation time as a little-endian NTFS time (100 ns since 1601).
void SetCreationTime(int fd, int64_t unix_ms) {
  static bool release_registered = false;
  if (!release_registered) {
    RegisterRestoreRunEnd(ForgetCreationTimeRefusal);
    release_registered = true;
  }
  if (creation_time_unsupported && RestoreRunning)
    return;
  uint64_t ticks = static_cast<uint64_t>((unix_ms + kNtfsEpochToUnixMs) * kNtfsTicksPerMs);
  std::array<unsigned char, 8> value{};
  for (size_t i = 0; i < value.size(); ++i)
    value[i] = static_cast<unsigned char>(ticks >> (8 * i));
  if (fsetxattr(fd, kNtfsCreationTimeAttribute, value.data(), value.size(), 0) != 0 &&
      (errno == ENOTSUP || errno == EOPNOTSUPP))
    creation_time_unsupported = true;
}

}  // namespace

std::optional<int64_t> LocalDateTimeToUnixMilliseconds(DateTime local) {
  if (IsMissingDate(local) || !std::isfinite(local))
    return std::nullopt;
  double utc = local + TimeZoneBias / 1440.0;
  if (utc < kFirstValidDays || utc >= kLastValidDays)
    return std::nullopt;
  return static_cast<int64_t>(std::llround((utc - kUnixEpochDays) * kMillisecondsPerDay));
}

bool SetOriginalFileTimes(const FileInfo& entry, RestoreFileStream& output) {
  if (!output.Flush() || output.fd() < 0)
    return false;
  // A missing date leaves that time of the file as the system set it.
  bool modified_set = IsMissingDate(entry.Modified);
  if (std::optional<int64_t> modified = LocalDateTimeToUnixMilliseconds(entry.Modified)) {
    struct timespec times[2] = {{0, UTIME_OMIT}, ToTimespec(*modified)};
    modified_set = futimens(output.fd(), times) == 0;
  }
  if (std::optional<int64_t> created = LocalDateTimeToUnixMilliseconds(entry.Created))
    SetCreationTime(output.fd(), *created);
  return modified_set;
}

}  // namespace kestory
