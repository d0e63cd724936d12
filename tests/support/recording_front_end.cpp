/*
 * RecordingFrontEnd answers each front-end call by appending its arguments to public vectors that
 * a test reads afterwards, and it returns next_answer to every message. Work sent to the main
 * thread goes into a MainThreadQueue that the test thread drains through WaitUntil or
 * ProcessMessages. Both of those also give on_process_messages its turn. TempDir makes a uniquely
 * named folder with mkdtemp and deletes it recursively when destroyed, and the two file helpers
 * write or read a whole file in binary.
 */
#include "support/recording_front_end.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kestory::testing {

int RecordingFrontEnd::AppendLogLine(const std::string& text, int dialog_kind, bool show_dialog) {
  lines.push_back({text, dialog_kind, show_dialog});
  // The returned index is what DeleteLogLine later receives, so it must match the line's position
  // in lines.
  return static_cast<int>(lines.size()) - 1;
}

void RecordingFrontEnd::DeleteLogLine(int index) {
  // Out-of-range indices are ignored. A deleted line stays in place as a placeholder so the
  // indices handed out later remain valid.
  if (index >= 0 && index < static_cast<int>(lines.size()))
    lines[index].text = "<deleted>";
}

void RecordingFrontEnd::SetStatusLine(const std::string& text) {
  status_lines.push_back(text);
}

void RecordingFrontEnd::SetProgress(int percent) {
  progress.push_back(percent);
}

MessageAnswer RecordingFrontEnd::ShowMessage(const std::string& title, const std::string& text, int,
                                             MessageButtons) {
  messages.push_back(title + "|" + text);
  return next_answer;
}

void RecordingFrontEnd::RunOnMainThread(const std::function<void()>& work) {
  queue_.RunAndWait(work);
}

void RecordingFrontEnd::WaitUntil(const std::function<bool()>& done) {
  // Polls done every 5 ms, running queued main-thread work and on_process_messages in between.
  queue_.WaitUntil(done, on_process_messages, std::chrono::milliseconds(5));
}

void RecordingFrontEnd::ProcessMessages() {
  queue_.RunPending();
  if (on_process_messages)
    on_process_messages();
}

std::vector<std::string> RecordingFrontEnd::LogTexts() const {
  std::vector<std::string> texts;
  for (const auto& line : lines) {
    if (line.text != "<deleted>")
      texts.push_back(line.text);
  }
  return texts;
}

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& parent) {
  std::string pattern = (std::filesystem::path(parent) / "kestory-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so after success pattern holds the created folder's
  // path.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kestory::testing
