// A German locale for tests of texts that follow the user's locale, and a scope that names a
// locale in the environment as a user's session would.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace TestLocale {

// The C library's leaks that the leak checker is to pass over.
inline const char* LeakSanitizerSuppressions() { return "leak:__argz_add_sep\n"; }

inline bool LocaleInstalled(const std::string& Name)
{
    locale_t Locale = newlocale(LC_ALL_MASK, Name.c_str(), locale_t{});
    if (Locale) freelocale(Locale);
    return Locale != locale_t{};
}

// The name of a German UTF-8 locale: the system's, else one compiled with localedef into a
// temporary folder that LOCPATH then names for this process and the programs it starts. Empty
// when neither is there (no locale sources installed).
inline std::string GermanLocale()
{
    struct TCompiled {
        std::string Name;
        std::filesystem::path Folder;
        ~TCompiled()
        {
            std::error_code Ignored;
            if (!Folder.empty()) std::filesystem::remove_all(Folder, Ignored);
        }
    };
    static const TCompiled Compiled = [] {
        TCompiled Result;
        for (const char* Name : {"de_DE.UTF-8", "de_DE.utf8"})
            if (LocaleInstalled(Name)) {
                Result.Name = Name;
                return Result;
            }
        Result.Folder = std::filesystem::temp_directory_path() / ("tessel_locale_" + std::to_string(getpid()));
        std::filesystem::create_directories(Result.Folder);
        const std::string Command =
            "localedef -i de_DE -f UTF-8 '" + (Result.Folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(Command.c_str()) == 0) {
            setenv("LOCPATH", Result.Folder.c_str(), 1);
            // With LOCPATH set, the C library's newlocale leaks its copy of the path; the leak
            // checker of sanitizer builds is told so in the programs started from here (in this
            // process LeakSanitizerSuppressions does it), quietly, so that their stderr says
            // only what they say.
            const std::filesystem::path Suppressions = Result.Folder / "lsan.supp";
            std::ofstream(Suppressions) << LeakSanitizerSuppressions();
            std::string Options = "print_suppressions=0:suppressions=" + Suppressions.string();
            if (const char* Old = std::getenv("LSAN_OPTIONS")) Options = std::string(Old) + ":" + Options;
            setenv("LSAN_OPTIONS", Options.c_str(), 1);
            if (LocaleInstalled("de_DE.UTF-8")) Result.Name = "de_DE.UTF-8";
        }
        return Result;
    }();
    return Compiled.Name;
}

// LC_ALL names Name for the scope's lifetime, as in a user's session.
class TEnvironmentLocale {
public:
    explicit TEnvironmentLocale(const std::string& Name)
    {
        if (const char* Old = std::getenv("LC_ALL")) FSaved = Old;
        setenv("LC_ALL", Name.c_str(), 1);
    }
    ~TEnvironmentLocale()
    {
        if (FSaved)
            setenv("LC_ALL", FSaved->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    TEnvironmentLocale(const TEnvironmentLocale&) = delete;
    TEnvironmentLocale& operator=(const TEnvironmentLocale&) = delete;

private:
    std::optional<std::string> FSaved;
};

}  // namespace TestLocale
