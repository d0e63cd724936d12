#include "app/hex_dump.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kestory {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

TEST(HexDumpText, BootSectorGivesThirtyTwoLinesOfFixedWidth) {
  std::vector<uint8_t> sector(512);
  for (size_t i = 0; i < sector.size(); ++i)
    sector[i] = static_cast<uint8_t>(i);
  auto lines = Lines(HexDumpText(sector.data(), sector.size()));
  ASSERT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines.front().substr(0, 4), "000:");
  EXPECT_EQ(lines.back().substr(0, 4), "1F0:");
  for (const auto& line : lines)
    EXPECT_EQ(line.size(), 3u + 1 + 48 + 2 + 16);
}

TEST(HexDumpText, ShowsBytesAsUpperCaseHexAndPrintableCharacters) {
  const uint8_t bytes[] = {0x00, 0x41, 0x7E, 0x7F, 0x1F, 0xEB, 0x20};
  auto lines = Lines(HexDumpText(bytes, sizeof bytes));
  ASSERT_EQ(lines.size(), 1u);
  // A zero byte shows as a blank, bytes outside 32..126 as dots; a short row is padded.
  EXPECT_EQ(lines[0], "000: 00 41 7E 7F 1F EB 20" + std::string(9 * 3, ' ') + "   A~... ");
}

TEST(HexDumpText, OffsetsGrowBeyondThreeDigits) {
  std::vector<uint8_t> bytes(0x1010, 'x');
  auto lines = Lines(HexDumpText(bytes.data(), bytes.size()));
  ASSERT_EQ(lines.size(), 0x101u);
  EXPECT_EQ(lines.back().substr(0, 5), "1000:");
}

TEST(HexDumpText, EmptyBufferGivesNoLines) {
  EXPECT_EQ(HexDumpText(nullptr, 0), "");
}

}  // namespace
}  // namespace kestory
