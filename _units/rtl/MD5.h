// Platform layer: the MD5 message digest (RFC 1321), for the checksums and identifiers that file
// formats define by it. Not for security.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

std::array<uint8_t, 16> MD5(std::string_view Data);
// The digest as 32 hexadecimal digits in capitals.
std::string MD5HexDigest(std::string_view Data);

}  // namespace rtl
