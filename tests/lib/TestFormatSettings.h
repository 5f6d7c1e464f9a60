// Format settings for the lifetime of an object: texts that follow the locale are tested under
// the settings of a given one.
#pragma once

#include "rtl/SysUtils.h"

namespace TestExif {

class TFormatSettingsScope {
public:
    explicit TFormatSettingsScope(const rtl::TFormatSettings& Settings) : FSaved(rtl::FormatSettings())
    {
        rtl::FormatSettings() = Settings;
    }
    ~TFormatSettingsScope() { rtl::FormatSettings() = FSaved; }
    TFormatSettingsScope(const TFormatSettingsScope&) = delete;
    TFormatSettingsScope& operator=(const TFormatSettingsScope&) = delete;

private:
    rtl::TFormatSettings FSaved;
};

}  // namespace TestExif
