// Failing the platform layer's file calls from a test.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "rtl/FileCalls.h"

// Makes the Nth call of Kind (of every kind when none is given; counted from 1) fail with Err for
// the lifetime of the object; Calls() counts the calls seen.
class TFileFault {
public:
    TFileFault(int64_t N, int Err, std::optional<rtl::TFileCall> Kind = std::nullopt)
    {
        rtl::SetFileCallFault([this, N, Err, Kind](rtl::TFileCall Call) {
            if (Kind && Call != *Kind) return 0;
            return ++FCalls == N ? Err : 0;
        });
    }
    ~TFileFault() { rtl::SetFileCallFault({}); }
    TFileFault(const TFileFault&) = delete;
    TFileFault& operator=(const TFileFault&) = delete;
    int64_t Calls() const { return FCalls; }

private:
    std::atomic<int64_t> FCalls = 0;
};

// Another wait for locks held elsewhere, for the lifetime of the object.
class TFileLockWait {
public:
    explicit TFileLockWait(std::chrono::milliseconds Wait) : FOld(rtl::FileLockWait()) { rtl::SetFileLockWait(Wait); }
    ~TFileLockWait() { rtl::SetFileLockWait(FOld); }
    TFileLockWait(const TFileLockWait&) = delete;
    TFileLockWait& operator=(const TFileLockWait&) = delete;

private:
    std::chrono::milliseconds FOld;
};
