// SHA-256 as FIPS 180-4 defines it: 64-byte blocks, each mixed into the eight
// words of the state by 64 rounds; the message ends with a one bit, zeros and
// its length in bits. Where the processor has SHA instructions, they mix
// the blocks instead, giving the same digest ten times faster.
#include "hostdos/host/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define DFILL_SHA_INSTRUCTIONS 1
#endif

bool sha256_instructions_allowed = true;

namespace {

const std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

std::uint32_t rotate_right(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

void mix_block(std::uint32_t* state, const unsigned char* block) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<std::uint32_t>(block[4 * i]) << 24 |
               static_cast<std::uint32_t>(block[4 * i + 1]) << 16 |
               static_cast<std::uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        std::uint32_t s0 =
            rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ (w[i - 15] >> 3);
        std::uint32_t s1 =
            rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t s1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
        std::uint32_t choose = (e & f) ^ (~e & g);
        std::uint32_t t1 = h + s1 + choose + round_constants[i] + w[i];
        std::uint32_t s0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
        std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        std::uint32_t t2 = s0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#ifdef DFILL_SHA_INSTRUCTIONS

// The processor's SHA extensions (with SSSE3 and SSE4.1, which the code
// below uses around them): about ten times the speed of mix_block.
bool has_sha_instructions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1))
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
}

// The same rounds as mix_block, four at a time: the state is kept as the
// two halves the instructions take (ABEF and CDGH), and each four message
// words are made from the sixteen before them as the schedule says.
__attribute__((target("sha,sse4.1,ssse3"))) void mix_blocks_with_instructions(
    std::uint32_t* state, const unsigned char* blocks, std::size_t count) {
    const __m128i byte_order = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (; count > 0; --count, blocks += 64) {
        __m128i abef_before = abef, cdgh_before = cdgh;
        __m128i w[4];
        for (int i = 0; i < 16; ++i) {
            __m128i words;
            if (i < 4)
                words = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byte_order);
            else
                words = _mm_sha256msg2_epu32(
                    _mm_add_epi32(_mm_sha256msg1_epu32(w[i & 3], w[(i - 3) & 3]),
                                  _mm_alignr_epi8(w[(i - 1) & 3], w[(i - 2) & 3], 4)),
                    w[(i - 1) & 3]);
            w[i & 3] = words;
            __m128i k = _mm_add_epi32(
                words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&round_constants[4 * i])));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(k, 0x0E));
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }
    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

#endif

// Mixes `count` whole blocks in, with the processor's SHA instructions
// where it has them.
void mix_blocks(std::uint32_t* state, const unsigned char* blocks, std::size_t count) {
#ifdef DFILL_SHA_INSTRUCTIONS
    static const bool instructions = has_sha_instructions();
    if (instructions && sha256_instructions_allowed)
        return mix_blocks_with_instructions(state, blocks, count);
#endif
    for (; count > 0; --count, blocks += 64) mix_block(state, blocks);
}

}  // namespace

void sha256_update(Sha256* hash, const void* data, std::size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    hash->length += size;
    if (hash->filled > 0) {
        std::size_t take = std::min(size, sizeof hash->block - hash->filled);
        std::memcpy(hash->block + hash->filled, bytes, take);
        hash->filled += take;
        bytes += take;
        size -= take;
        if (hash->filled < sizeof hash->block)
            return;
        mix_blocks(hash->state, hash->block, 1);
        hash->filled = 0;
    }
    std::size_t whole = size / sizeof hash->block;
    mix_blocks(hash->state, bytes, whole);
    bytes += whole * sizeof hash->block;
    size -= whole * sizeof hash->block;
    if (size > 0) {
        std::memcpy(hash->block, bytes, size);
        hash->filled = size;
    }
}

std::string sha256_final_hex(Sha256* hash) {
    std::uint64_t bits = hash->length * 8;
    unsigned char tail[72] = {0x80};
    std::size_t pad = (hash->filled < 56 ? 56 : 120) - hash->filled;
    for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    sha256_update(hash, tail, pad + 8);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (std::uint32_t word : hash->state)
        for (int shift = 28; shift >= 0; shift -= 4) hex += digits[(word >> shift) & 0x0F];
    *hash = Sha256();
    return hex;
}

std::string sha256_hex(const void* data, std::size_t size) {
    Sha256 hash;
    sha256_update(&hash, data, size);
    return sha256_final_hex(&hash);
}
