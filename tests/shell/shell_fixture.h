// A main window on a catalogue the test fills itself, with the settings kept in a temporary store,
// message boxes answered by the test and the drive list left as the test sets it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "catalogue/file_info.h"
#include "catalogue/front_end.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "shell/main_window.h"
#include "shell/step_button.h"
#include "support/recording_front_end.h"

namespace kestory::shell::testing {

// One record for AddRecord.
struct RecordSpec {
  std::string name;
  int64_t size = 0;
  int8_t status = 100;
  int32_t parent = RootFolderId;
  char letter = 'x';
  std::string path = "X:\\";
};

// The line EngineUntilStopped logs first: once the log has it, the scan thread runs.
inline constexpr char kEngineRunningLine[] = "scanning until stopped";
// An engine that logs kEngineRunningLine and runs until Stop is pressed.
int32_t EngineUntilStopped(TScanThread* thread);

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Appends a record to the catalogue (as an engine does).
  static void AddRecord(const RecordSpec& spec);
  // A lettered FAT volume of the drive list.
  static DriveInfo FatDrive(char letter, bool selected);
  // Texts of a column for every row the list model serves.
  std::vector<std::string> ColumnTexts(int column) const;
  bool LogHas(const std::string& text) const;

  kestory::testing::TempDir settings_folder_;
  TProgramSettings saved_settings_;
  std::unique_ptr<Ttool> window_;
  std::vector<std::string> message_titles_;
  std::vector<std::string> message_texts_;
  MessageAnswer answer_ = MessageAnswer::Yes;
};

}  // namespace kestory::shell::testing
