// LZNT1 streams built by hand: chunk framing, literals, back-references at every split of the
// offset and length fields, and the malformed streams that must fail.
#include "platform/lznt1.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestory::platform {
namespace {

using Bytes = std::vector<uint8_t>;

struct Token {
  bool reference = false;
  uint16_t value = 0;  // a literal byte or a raw 16-bit back-reference
};

Token Lit(uint8_t byte) {
  return {false, byte};
}
Token Ref(uint16_t raw) {
  return {true, raw};
}

// The data of a compressed chunk: a flag byte before every group of up to 8 tokens.
Bytes PackTokens(const std::vector<Token>& tokens) {
  Bytes data;
  for (size_t group = 0; group < tokens.size(); group += 8) {
    size_t flag_at = data.size();
    data.push_back(0);
    for (size_t i = group; i < tokens.size() && i < group + 8; ++i) {
      if (tokens[i].reference) {
        data[flag_at] = static_cast<uint8_t>(data[flag_at] | (1u << (i - group)));
        data.push_back(static_cast<uint8_t>(tokens[i].value & 0xFF));
        data.push_back(static_cast<uint8_t>(tokens[i].value >> 8));
      } else {
        data.push_back(static_cast<uint8_t>(tokens[i].value));
      }
    }
  }
  return data;
}

void AppendChunk(Bytes& stream, bool compressed, const Bytes& data) {
  uint16_t header = static_cast<uint16_t>(0x3000 | ((data.size() + 2 - 3) & 0x0FFF));
  if (compressed)
    header |= 0x8000;
  stream.push_back(static_cast<uint8_t>(header & 0xFF));
  stream.push_back(static_cast<uint8_t>(header >> 8));
  stream.insert(stream.end(), data.begin(), data.end());
}

Bytes CompressedChunk(const std::vector<Token>& tokens) {
  Bytes stream;
  AppendChunk(stream, true, PackTokens(tokens));
  return stream;
}

std::optional<Bytes> Decompress(const Bytes& stream, size_t output_size = 65536) {
  Bytes output(output_size, 0xEE);
  std::optional<size_t> produced = DecompressLznt1(stream, output);
  if (!produced)
    return std::nullopt;
  output.resize(*produced);
  return output;
}

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

TEST(Lznt1, LiteralsOnlyAcrossSeveralFlagGroups) {
  std::string text = "literal bytes, more than eight of them";
  std::vector<Token> tokens;
  for (char c : text)
    tokens.push_back(Lit(static_cast<uint8_t>(c)));
  EXPECT_EQ(Decompress(CompressedChunk(tokens)), Text(text));
}

TEST(Lznt1, UncompressedChunkIsCopiedAndTheNextChunkFollowsIt) {
  Bytes plain(4096);
  for (size_t i = 0; i < plain.size(); ++i)
    plain[i] = static_cast<uint8_t>(i * 31 + 7);
  Bytes stream;
  AppendChunk(stream, false, plain);
  Bytes second = CompressedChunk({Lit('x'), Lit('y')});
  stream.insert(stream.end(), second.begin(), second.end());

  Bytes expected = plain;
  expected.push_back('x');
  expected.push_back('y');
  EXPECT_EQ(Decompress(stream), expected);
}

TEST(Lznt1, OverlappingBackReferencesRepeatTheirOwnOutput) {
  // Position 1: 4-bit offset, 12-bit length. 0x0007 = offset 1, length 10.
  EXPECT_EQ(Decompress(CompressedChunk({Lit('a'), Ref(0x0007)})), Text("aaaaaaaaaaa"));
  // Position 2: 0x1004 = offset 2, length 7.
  EXPECT_EQ(Decompress(CompressedChunk({Lit('a'), Lit('b'), Ref(0x1004), Lit('!')})),
            Text("ababababa!"));
}

// One raw token read at different positions: the offset field widens by one bit each time the
// position passes 16, 32, 64, ... 2048. (Only literals come before it, and at most about 3600 of
// them fit in one chunk.)
struct SplitCase {
  size_t position;  // literals before the back-reference
  uint16_t token;
  size_t offset;
  size_t length;
};

TEST(Lznt1, BackReferenceSplitFollowsThePositionInTheChunk) {
  const SplitCase cases[] = {
      {16, 0x1005, 2, 8},        // 4 offset bits up to 16
      {17, 0x1005, 3, 8},        // 5 bits from 17
      {17, 0x8000, 17, 3},       // the widest 5-bit offset reaches the chunk start
      {32, 0x1005, 3, 8},        //
      {33, 0x1005, 5, 8},        // 6 bits
      {64, 0x1005, 5, 8},        //
      {65, 0x1005, 9, 8},        // 7 bits
      {128, 0x1005, 9, 8},       //
      {129, 0x1005, 17, 8},      // 8 bits
      {256, 0x1005, 17, 8},      //
      {257, 0x1005, 33, 8},      // 9 bits
      {512, 0x1005, 33, 8},      //
      {513, 0x1005, 65, 8},      // 10 bits
      {1024, 0x1005, 65, 8},     //
      {1025, 0x1005, 129, 8},    // 11 bits
      {2048, 0x1005, 129, 8},    //
      {2049, 0x1005, 257, 8},    // 12 bits, 4-bit length from here to the chunk's end
      {3500, 0x1005, 257, 8},    //
      {3500, 0xA00F, 2561, 18},  // the longest length at 12 offset bits
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position << " token " << c.token);
    std::vector<Token> tokens;
    Bytes expected;
    for (size_t i = 0; i < c.position; ++i) {
      uint8_t byte = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
      tokens.push_back(Lit(byte));
      expected.push_back(byte);
    }
    tokens.push_back(Ref(c.token));
    for (size_t i = 0; i < c.length; ++i)
      expected.push_back(expected[expected.size() - c.offset]);
    EXPECT_EQ(Decompress(CompressedChunk(tokens)), expected);
  }
}

TEST(Lznt1, StreamEndsAtAZeroHeaderOrTheEndOfTheInput) {
  Bytes stream = CompressedChunk({Lit('o'), Lit('k')});
  EXPECT_EQ(Decompress(stream), Text("ok"));

  Bytes with_marker = stream;
  with_marker.insert(with_marker.end(), {0x00, 0x00, 0xFF, 0xFF, 0x12});  // after the end: ignored
  EXPECT_EQ(Decompress(with_marker), Text("ok"));

  Bytes odd_tail = stream;
  odd_tail.push_back(0x00);  // a single byte cannot hold a header
  EXPECT_EQ(Decompress(odd_tail), Text("ok"));

  EXPECT_EQ(Decompress(Bytes{}), Bytes{});
  EXPECT_EQ(Decompress(Bytes{0x00, 0x00}), Bytes{});
}

TEST(Lznt1, ShortChunkFollowedByAnotherIsPaddedWithZeros) {
  Bytes stream = CompressedChunk({Lit('a')});
  Bytes second = CompressedChunk({Lit('b')});
  stream.insert(stream.end(), second.begin(), second.end());

  Bytes expected(4097, 0);
  expected[0] = 'a';
  expected[4096] = 'b';
  EXPECT_EQ(Decompress(stream), expected);
}

TEST(Lznt1, FillsAWholeCompressionUnit) {
  // Sixteen chunks of 4096 bytes each: one literal and a run made of 4095 bytes of references
  // (at position >= 2049 the length field has 4 bits, so many references are needed).
  Bytes stream;
  for (int chunk = 0; chunk < 16; ++chunk) {
    std::vector<Token> tokens = {Lit(static_cast<uint8_t>(chunk + 1))};
    size_t position = 1;
    while (position < 4096) {
      // offset 1 everywhere: field 0; length as long as the split allows.
      unsigned length_bits = 12;
      for (size_t reach = position - 1; reach >= 16; reach >>= 1)
        --length_bits;
      size_t length = std::min<size_t>((1u << length_bits) - 1 + 3, 4096 - position);
      if (length < 3) {
        tokens.push_back(Lit(static_cast<uint8_t>(chunk + 1)));
        ++position;
        continue;
      }
      tokens.push_back(Ref(static_cast<uint16_t>(length - 3)));
      position += length;
    }
    Bytes data = CompressedChunk(tokens);
    stream.insert(stream.end(), data.begin(), data.end());
  }
  std::optional<Bytes> output = Decompress(stream);
  ASSERT_TRUE(output);
  ASSERT_EQ(output->size(), 65536u);
  for (size_t i = 0; i < output->size(); ++i)
    ASSERT_EQ((*output)[i], i / 4096 + 1) << "at " << i;
}

struct FailureCase {
  const char* what;
  Bytes stream;
  size_t output_size;
};

TEST(Lznt1, MalformedStreamsFail) {
  Bytes two_literals = CompressedChunk({Lit('a'), Lit('b')});
  Bytes truncated = two_literals;
  truncated.pop_back();
  // Flag bit 1 set but only one byte of the reference left in the chunk.
  Bytes cut_reference = {0x03, 0xB0, 0x02, 'a', 0x00};
  Bytes uncompressed_4096;
  AppendChunk(uncompressed_4096, false, Bytes(4096, 'u'));
  Bytes one_literal_then_next = CompressedChunk({Lit('a')});
  Bytes two_chunks = one_literal_then_next;
  two_chunks.insert(two_chunks.end(), one_literal_then_next.begin(), one_literal_then_next.end());

  const FailureCase cases[] = {
      {"chunk runs past the input", truncated, 65536},
      {"header alone claims data", Bytes{0x05, 0xB0}, 65536},
      {"reference as the first token", CompressedChunk({Ref(0x0000)}), 65536},
      {"reference before the chunk start", CompressedChunk({Lit('a'), Lit('b'), Ref(0x2000)}),
       65536},
      {"reference cut short", cut_reference, 65536},
      {"chunk longer than 4096 bytes", CompressedChunk({Lit('a'), Ref(0x0FFF)}), 65536},
      {"literals beyond the output", two_literals, 1},
      {"reference beyond the output", CompressedChunk({Lit('a'), Ref(0x0007)}), 8},
      {"uncompressed chunk beyond the output", uncompressed_4096, 4095},
      {"second chunk beyond the output", two_chunks, 4096},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Decompress(c.stream, c.output_size), std::nullopt);
  }
}

TEST(Lznt1, OutputPastTheProducedBytesIsLeftAlone) {
  Bytes output(16, 0xEE);
  Bytes stream = CompressedChunk({Lit('a'), Lit('b')});
  ASSERT_EQ(DecompressLznt1(stream, output), 2u);
  EXPECT_EQ(output[2], 0xEE);
  EXPECT_EQ(output[15], 0xEE);
}

}  // namespace
}  // namespace kestory::platform
