// A stand-in for containers and picture objects: it saves its bytes and counts its loads.
#pragma once

#include <string>

#include "Tessel.Exif.BaseUtils.h"

class TBytesPersist : public Tessel::Exif::IStreamPersistEx {
public:
    explicit TBytesPersist(std::string ABytes = {}) : Bytes(std::move(ABytes)) {}
    bool GetEmpty() override { return Bytes.empty(); }
    // Takes everything from the stream's position.
    void LoadFromStream(rtl::TStream& Stream) override
    {
        Bytes.resize(static_cast<size_t>(Stream.Size() - Stream.Position()));
        Stream.ReadBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
        ++LoadCount;
    }
    void SaveToStream(rtl::TStream& Stream) override { Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size())); }

    std::string Bytes;
    int LoadCount = 0;
};
