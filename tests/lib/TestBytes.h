// Byte fixtures for the library tests: files as strings of bytes.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "rtl/Classes.h"

// The bytes given as numbers, e.g. Bin({0xFF, 0xD8}).
inline std::string Bin(std::initializer_list<int> Bytes)
{
    std::string S;
    for (int B : Bytes) S += static_cast<char>(B);
    return S;
}

// The whole content of a memory stream.
inline std::string BytesOf(rtl::TCustomMemoryStream& Stream)
{
    return std::string(reinterpret_cast<const char*>(Stream.Memory()), static_cast<size_t>(Stream.Size()));
}

// Replaces the stream's content with Bytes; the position is 0 afterwards.
inline void SetBytes(rtl::TMemoryStream& Stream, std::string_view Bytes)
{
    Stream.Clear();
    Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    Stream.SetPosition(0);
}
