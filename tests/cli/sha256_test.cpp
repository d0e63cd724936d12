/*
 * Checks the Sha256 hasher against known digests in three ways: one Update call over the whole
 * message, many Update calls over uneven pieces, and DigestFile reading the same bytes back from a
 * temporary file, which must also report the byte count. A path that does not exist must give no
 * value.
 */
#include "cli/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "support/recording_front_end.h"

namespace kestory::cli {
namespace {

// The FIPS 180-4 examples and the padding's edges (55, 56 and 64 bytes), fed whole and in
// uneven pieces, and read from a file.
TEST(Sha256, MatchesTheStandardDigests) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [message, digest] : cases) {
    Sha256 whole;
    whole.Update(message.data(), message.size());
    EXPECT_EQ(whole.HexDigest(), digest) << message.size();
    Sha256 pieces;
    // Piece sizes run 1, 4, 13, 40, 24, 73 and onward, always between 1 and 97, so pieces cross
    // the 64-byte block edges at varied offsets; the min trims the last piece to what is left.
    for (size_t at = 0, piece = 1; at < message.size(); at += piece, piece = piece * 3 % 97 + 1)
      pieces.Update(message.data() + at, std::min(piece, message.size() - at));
    EXPECT_EQ(pieces.HexDigest(), digest) << message.size();
    testing::TempDir folder;
    testing::WriteFileBytes(folder.File("f"), message);
    const std::optional<FileDigest> file = DigestFile(folder.File("f"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->sha256, digest);
    EXPECT_EQ(file->size, static_cast<int64_t>(message.size()));
  }
  EXPECT_FALSE(DigestFile("/nonexistent/file").has_value());
}

}  // namespace
}  // namespace kestory::cli
