// Tests of SHA-256 against the standard test vectors, whole and fed in
// pieces, by the processor's SHA instructions and by the portable rounds.
#include "hostdos/host/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const abc_digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

}  // namespace

TEST(Sha256, GivesTheStandardDigests) {
    struct Row {
        const char* what;
        std::string message;
        const char* digest;
    } rows[] = {
        {"the empty message", "",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", abc_digest},
        {"the 448-bit message", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"the 896-bit message",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"a million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The processor's SHA instructions where it has them, and the portable rounds.
    for (bool instructions : {true, false}) {
        sha256_instructions_allowed = instructions;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (instructions ? "" : ", portable rounds"));
            EXPECT_EQ(sha256_hex(row.message.data(), row.message.size()), row.digest);
        }
    }
    sha256_instructions_allowed = true;
}

// Pieces that end inside a block, on its edge and past it, and the length
// padding that spills into a second block (55, 56 and 64 bytes waiting).
TEST(Sha256, GivesTheSameDigestHoweverTheMessageIsCut) {
    std::string message(1000, '\0');
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i * 7 + 3);
    for (std::size_t length : {55, 56, 63, 64, 65, 119, 120, 1000}) {
        sha256_instructions_allowed = false;
        std::string whole = sha256_hex(message.data(), length);
        sha256_instructions_allowed = true;
        for (std::size_t piece : {1, 3, 55, 63, 64, 65, 200}) {
            SCOPED_TRACE("length " + std::to_string(length) + " in pieces of " +
                         std::to_string(piece));
            Sha256 hash;
            for (std::size_t at = 0; at < length; at += piece)
                sha256_update(&hash, message.data() + at, std::min(piece, length - at));
            EXPECT_EQ(sha256_final_hex(&hash), whole);
        }
    }
}

TEST(Sha256, StartsAfreshAfterTheDigest) {
    Sha256 hash;
    sha256_update(&hash, "xyz", 3);
    sha256_final_hex(&hash);
    sha256_update(&hash, "abc", 3);
    EXPECT_EQ(sha256_final_hex(&hash), abc_digest);
}
