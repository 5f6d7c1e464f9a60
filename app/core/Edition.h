// The two programs built from these sources: the full edition and the reduced one, which differs
// in a few windows and rules. Each program's start-up source hands its edition to the windows.
#pragma once

#include <cstdint>

enum class TEdition : uint8_t { Exifant, Exifette };
