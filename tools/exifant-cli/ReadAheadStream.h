// A file opened for reading that reads ahead in blocks: the library's readers take a file in many
// small reads and seeks (a tag, a header, a box at a time), which would otherwise each be a system
// call; a walk over a library of photos is bound by them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rtl/Classes.h"

namespace ExifantCli {

class TReadAheadStream : public rtl::TFileStream {
public:
    static constexpr int64_t BlockSize = 64 << 10;

    using TFileStream::TFileStream;

    // From the block read last when it holds the bytes, else through a new block (a large read
    // goes directly). Read errors are the file stream's, so CheckReads reports them.
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, rtl::TSeekOrigin Origin) override;
    // Taken once: the file is read as it was when it was opened.
    int64_t GetSize() override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    void SetSize(int64_t NewSize) override;

private:
    // Reads at FPosition through the file stream itself.
    int64_t ReadThrough(void* Buffer, int64_t Count);

    int64_t FPosition = 0;
    std::unique_ptr<uint8_t[]> FBlock;
    int64_t FBlockStart = 0, FBlockLength = 0;
    int64_t FSize = -1;
};

}  // namespace ExifantCli
