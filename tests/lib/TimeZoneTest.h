// Base of test fixtures that run in a chosen time zone.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

// SetZone takes POSIX rules, so no zone database is needed; the zone in force before comes back
// after the test.
class TimeZoneTest : public ::testing::Test {
protected:
    void SetZone(const char* Zone)
    {
        setenv("TZ", Zone, 1);
        tzset();
    }
    void TearDown() override
    {
        if (FOld)
            setenv("TZ", FOld->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> FOld =
        std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};
