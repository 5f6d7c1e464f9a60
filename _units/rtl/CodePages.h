// Platform layer: conversions between UTF-8, UTF-16 and Windows-1252.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

bool IsValidUTF8(std::string_view S);

// Beyond Unicode: what NextCodePoint gives for a bad UTF-8 sequence.
inline constexpr char32_t IllFormedUTF8 = 0x110000;
// Reads the character at Pos and moves past it. A bad sequence gives IllFormedUTF8 and is skipped
// up to the first byte that cannot continue it (at least one byte), so each bad stretch counts
// once, as Unicode recommends; overlong forms, surrogates and values above U+10FFFF are bad.
char32_t NextCodePoint(std::string_view S, size_t& Pos);

// Ill-formed input (bad UTF-8 sequences, lone surrogates) becomes U+FFFD; never fails.
std::u16string UTF8ToUTF16(std::string_view S);
std::string UTF16ToUTF8(std::u16string_view S);

// The encoding form of a Unicode text: by its byte-order mark, or, without one, by the zero bytes
// around its first character when that is ASCII (as in XML, whose text begins with "<" or white
// space); UTF-8 otherwise.
enum class TUnicodeForm : uint8_t { UTF8, UTF16LE, UTF16BE, UTF32LE, UTF32BE };
TUnicodeForm DetectUnicodeForm(std::string_view Bytes, size_t& BOMSize);
// The text of Bytes (without byte-order mark) in UTF-8. Ill-formed units become U+FFFD, bytes of
// an incomplete last unit are dropped; UTF-8 is returned as it is.
std::string UnicodeToUTF8(std::string_view Bytes, TUnicodeForm Form);

// Windows-1252: the five undefined bytes 81 8D 8F 90 9D map to the C1 controls of the same value.
std::string Win1252ToUTF8(std::string_view S);
// Characters without a Windows-1252 form become "?".
std::string UTF8ToWin1252(std::string_view S);
// False, and Out untouched, when a character has no Windows-1252 form or S is not valid UTF-8.
bool TryUTF8ToWin1252(std::string_view S, std::string& Out);

// Text from a file in an unknown 8-bit form: UTF-8 when valid, otherwise Windows-1252.
std::string UTF8OrWin1252ToUTF8(std::string_view S);
// Text of mixed origin, such as a message quoting a file name: valid UTF-8 sequences stay, every
// other byte is taken as a Windows-1252 character.
std::string UTF8WithWin1252BytesToUTF8(std::string_view S);

}  // namespace rtl
