// SHA-256 (FIPS 180-4), fed in pieces: the checksum that a diskette's record
// keeps for every file stored on it, and that the restore checks again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Sha256 {
    std::uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::uint64_t length = 0;  // bytes taken so far
    unsigned char block[64] = {};
    std::size_t filled = 0;  // bytes waiting in block
};

// Takes size more bytes of the message.
void sha256_update(Sha256* hash, const void* data, std::size_t size);
// Ends the message: the digest as 64 lower-case hex digits. The hash is
// started afresh, ready for another message.
std::string sha256_final_hex(Sha256* hash);
// The digest of one whole message.
std::string sha256_hex(const void* data, std::size_t size);

// A seam for tests: false makes the digest use the portable rounds even
// where the processor's SHA instructions would be used. True in the program.
extern bool sha256_instructions_allowed;
