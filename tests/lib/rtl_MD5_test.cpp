/*
 * Checks MD5HexDigest, which writes digests in upper-case hex, against known digests. Lengths 55,
 * 56 and 64 test the padding: 55 bytes leave room for the 0x80 byte and the 8-byte length in one
 * 64-byte block, 56 need a second block, and 64 fill one exactly.
 */
#include <gtest/gtest.h>

#include <string>

#include "rtl/MD5.h"

using namespace rtl;

// The test suite of RFC 1321, and lengths around the padding's block boundaries.
TEST(MD5, DigestsOfTheReferenceSuite)
{
    const std::pair<std::string, std::string> Cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
        {std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
        {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
        {std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
    };
    for (const auto& [Data, Digest] : Cases) EXPECT_EQ(MD5HexDigest(Data), Digest) << Data.size() << " bytes";
}
