/*
 * Checks the MD5 function against known digests, turning each digest into hex through MD5Hex.
 */
#include <gtest/gtest.h>

#include <string>

#include "rtl/Hash.h"
#include "rtl/SysUtils.h"

using namespace rtl;

namespace {

std::string MD5Hex(const std::string& Text)
{
    // The string's characters are handed over as bytes, with no terminator.
    const TMD5Digest Digest = MD5(std::span(reinterpret_cast<const uint8_t*>(Text.data()), Text.size()));
    std::string Result;
    // Two hex digits per byte, upper case as in the expected digests.
    for (uint8_t Byte : Digest) Result += IntToHex(Byte, 2);
    return Result;
}

}  // namespace

// The RFC 1321 suite, and lengths around the 56 bytes after which the padding takes a second block.
TEST(Hash, MD5OfTheReferenceTextsAndOfLengthsAroundABlock)
{
    const struct {
        std::string Text;
        std::string Digest;
    } Cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
        {std::string(55, 'x'), "04364420E25C512FD958A70738AA8F72"},
        {std::string(56, 'x'), "668A72D5BA17F08E62DABCAFAD6DB14B"},
        {std::string(63, 'x'), "7DC2CA208106A2F703567BDFF99D8981"},
        {std::string(64, 'x'), "C1BB4F81D892B2D57947682AEB252456"},
        {std::string(65, 'x'), "1BC932052302D074BDEC39795FE00CF6"},
    };
    // 55 bytes plus the 0x80 marker and the 8-byte length fill exactly one 64-byte block; from 56
    // bytes on, the padding needs a second block.
    for (const auto& C : Cases) EXPECT_EQ(MD5Hex(C.Text), C.Digest) << C.Text.size() << " bytes";
}
