// Platform layer: message digests.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace rtl {

using TMD5Digest = std::array<uint8_t, 16>;

// The MD5 of Data (RFC 1321). Not for security: Photoshop keeps one of its IPTC data.
TMD5Digest MD5(std::span<const uint8_t> Data);

}  // namespace rtl
