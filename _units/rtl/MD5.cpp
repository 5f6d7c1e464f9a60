// Platform layer: MD5 after RFC 1321.
#include "rtl/MD5.h"

#include <algorithm>
#include <bit>

namespace rtl {

namespace {

constexpr std::array<uint32_t, 64> Sines = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr std::array<int, 16> Shifts = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

// Runs the 64 steps over one 64-byte block and adds the result into State, so blocks must be fed
// in order.
void Transform(std::array<uint32_t, 4>& State, const uint8_t* Block)
{
    uint32_t Words[16];
    // Words are read little-endian: the bytes 01 02 03 04 give 0x04030201.
    for (int I = 0; I < 16; ++I)
        Words[I] = uint32_t(Block[4 * I]) | uint32_t(Block[4 * I + 1]) << 8 | uint32_t(Block[4 * I + 2]) << 16 |
                   uint32_t(Block[4 * I + 3]) << 24;
    uint32_t A = State[0], B = State[1], C = State[2], D = State[3];
    for (int I = 0; I < 64; ++I) {
        // Steps 0..15 are round 0, 16..31 round 1, and so on; each round has its own mixing
        // function and word order.
        const int Round = I / 16;
        uint32_t F;
        int G;
        switch (Round) {
        case 0: F = (B & C) | (~B & D); G = I; break;
        // The word order differs per round: step 16 uses word (5 * 16 + 1) % 16 = 1.
        case 1: F = (D & B) | (~D & C); G = (5 * I + 1) % 16; break;
        case 2: F = B ^ C ^ D; G = (3 * I + 5) % 16; break;
        default: F = C ^ (B | ~D); G = (7 * I) % 16; break;
        }
        const uint32_t Next = B + std::rotl(A + F + Sines[I] + Words[G], Shifts[Round * 4 + I % 4]);
        // The registers pass their roles on each step: A takes D, D takes C, C takes B, and the
        // new value goes into B.
        A = D;
        D = C;
        C = B;
        B = Next;
    }
    // The block's result is added to the state it started from, not written over it.
    State[0] += A;
    State[1] += B;
    State[2] += C;
    State[3] += D;
}

}  // namespace

// Whole 64-byte blocks are hashed straight from the input; only the rest is copied into Tail for
// padding.
std::array<uint8_t, 16> MD5(std::string_view Data)
{
    std::array<uint32_t, 4> State = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const auto* Bytes = reinterpret_cast<const uint8_t*>(Data.data());
    size_t Done = 0;
    // Comparing the remaining size, not Done + 64, keeps the test from overflowing.
    for (; Data.size() - Done >= 64; Done += 64) Transform(State, Bytes + Done);
    // The rest, the bit 1, zeros, and the length in bits: one block or two.
    uint8_t Tail[128] = {};
    const size_t Rest = Data.size() - Done;
    std::copy(Bytes + Done, Bytes + Data.size(), Tail);
    // Rest is below 64, so the marker byte always falls inside Tail.
    Tail[Rest] = 0x80;
    // Three bytes give Rest 3 and one block with the length 24 at Tail[56..63]; 60 remaining bytes
    // leave no room for the length, so two blocks are used with it at Tail[120..127].
    const size_t TailSize = Rest < 56 ? 64 : 128;
    const uint64_t Bits = static_cast<uint64_t>(Data.size()) * 8;
    // The bit length is stored little-endian, lowest byte first.
    for (int I = 0; I < 8; ++I) Tail[TailSize - 8 + I] = static_cast<uint8_t>(Bits >> (8 * I));
    for (size_t Offset = 0; Offset < TailSize; Offset += 64) Transform(State, Tail + Offset);
    std::array<uint8_t, 16> Digest;
    // The digest is State[0] to State[3], each word written lowest byte first.
    for (int I = 0; I < 16; ++I) Digest[I] = static_cast<uint8_t>(State[I / 4] >> (8 * (I % 4)));
    return Digest;
}

std::string MD5HexDigest(std::string_view Data)
{
    // Capitals, high nibble first: the byte 0xA5 gives "A5".
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string Result;
    for (const uint8_t Byte : MD5(Data)) {
        Result += Digits[Byte >> 4];
        Result += Digits[Byte & 0xF];
    }
    return Result;
}

}  // namespace rtl
