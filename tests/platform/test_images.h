// Helpers for the platform tests: image files built in code (MBR with an extended partition,
// blank files) and the file-system tools run as argument vectors.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device_table.h"
#include "platform/volumes.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

extern char** environ;

namespace kestory::testing {

// Runs a program (searched in PATH, with /usr/sbin and /sbin added) with its output captured.
// Returns the exit status, -1 when it could not be started.
inline int RunProgram(const std::vector<std::string>& arguments, std::string* output = nullptr) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0)
    return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  std::vector<char*> argv;
  for (const auto& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::string program = arguments.front();
  if (program.find('/') == std::string::npos) {
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
      if (access((folder + program).c_str(), X_OK) == 0) {
        program = folder + program;
        break;
      }
    }
  }
  pid_t child = 0;
  int started = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, got);
  close(pipe_ends[0]);
  if (started != 0)
    return -1;
  int status = 0;
  waitpid(child, &status, 0);
  if (output != nullptr)
    *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file of `size` zero bytes (sparse).
inline void MakeBlankFile(const std::string& path, uint64_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0)
    size = 0;
  close(fd);
}

// Writes bytes into a file at an offset, keeping the rest of the file.
inline void WriteBytesAt(const std::string& path, uint64_t offset, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return;
  ssize_t written = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  (void)written;
  close(fd);
}

// Reads count bytes of a file at an offset (fewer at its end).
inline std::string ReadBytesAt(const std::string& path, uint64_t offset, size_t count) {
  std::string bytes(count, '\0');
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ssize_t got = fd < 0 ? 0 : pread(fd, bytes.data(), count, static_cast<off_t>(offset));
  if (fd >= 0)
    close(fd);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

inline void PutLe16(std::string& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

inline void PutLe32(std::string& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One MBR (or EBR) slot: type and the start and length in sectors.
struct MbrSlot {
  uint8_t type = 0;
  uint32_t start = 0;
  uint32_t count = 0;
};

constexpr size_t kMbrSlotsOffset = 446;
constexpr size_t kMbrSlotSize = 16;

// A 512-byte MBR or EBR sector holding up to four slots and the 0x55AA signature.
inline std::string MbrSector(const std::vector<MbrSlot>& slots) {
  std::string sector(512, '\0');
  for (size_t i = 0; i < slots.size() && i < 4; ++i) {
    size_t at = kMbrSlotsOffset + i * kMbrSlotSize;
    sector[at + 4] = static_cast<char>(slots[i].type);
    PutLe32(sector, at + 8, slots[i].start);
    PutLe32(sector, at + 12, slots[i].count);
  }
  sector[510] = static_cast<char>(0x55);
  sector[511] = static_cast<char>(0xAA);
  return sector;
}

// The partitioned test image: 16 MiB, MBR with primary 1 (FAT16 type, 4 MiB at sector 2048),
// primary 2 (NTFS type, 2 MiB at 10240), extended 3 (8 MiB at 14336) holding logical 5
// (4 MiB at 16384). Partition 1 begins with "P1-START" and ends with "P1-END!!"; partition 5
// begins with "P5-START".
constexpr uint64_t kMbrImageSize = 16ull << 20;
constexpr uint64_t kP1Start = 2048 * 512ull;
constexpr uint64_t kP1Length = 8192 * 512ull;
constexpr uint64_t kP2Start = 10240 * 512ull;
constexpr uint64_t kP3Start = 14336 * 512ull;
constexpr uint64_t kP5Start = 16384 * 512ull;
constexpr uint64_t kP5Length = 8192 * 512ull;

inline void MakeMbrImage(const std::string& path) {
  MakeBlankFile(path, kMbrImageSize);
  WriteBytesAt(path, 0, MbrSector({{0x06, 2048, 8192}, {0x07, 10240, 4096}, {0x05, 14336, 16384}}));
  // The EBR at the start of the extended partition: its logical partition, relative to the EBR.
  WriteBytesAt(path, kP3Start, MbrSector({{0x0B, 2048, 8192}}));
  WriteBytesAt(path, kP1Start, "P1-START");
  WriteBytesAt(path, kP1Start + kP1Length - 8, "P1-END!!");
  WriteBytesAt(path, kP5Start, "P5-START");
}

// Makes a FAT file system image with mkfs.fat ("-F bits -C path size_kib" plus extras).
inline bool MakeFatImage(const std::string& path, int fat_bits, uint64_t size_kib,
                         const std::vector<std::string>& extra = {}) {
  std::vector<std::string> arguments = {"mkfs.fat", "-F", std::to_string(fat_bits)};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  arguments.insert(arguments.end(), {"-C", path, std::to_string(size_kib)});
  return RunProgram(arguments) == 0;
}

// Copies a whole file into another at an offset.
inline void CopyFileInto(const std::string& target, uint64_t offset, const std::string& source) {
  WriteBytesAt(target, offset, ReadFileBytes(source));
}

// Tests on attached images: the machine's own devices are left out, and no image, letter or
// disk number outlives the test.
class AttachedImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetIncludeMachineDevices(false);
    Reset();
  }
  void TearDown() override {
    Reset();
    platform::SetIncludeMachineDevices(true);
  }
  static void Reset() {
    platform::DetachAllImages();
    platform::SetLetterTable({});
    platform::SetDiskTable({});
  }
  TempDir temp_;
};

}  // namespace kestory::testing
