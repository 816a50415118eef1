#pragma once
// Puts the process in a locale whose decimal point is "," for one scope, as a host may.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kerrow::testing {

class CommaLocale {
public:
    CommaLocale() {
#ifdef KERROW_TEST_LOCPATH
        // Natively the locale is compiled into the build tree.
        setenv("LOCPATH", KERROW_TEST_LOCPATH, 1);
#endif
        for (const char* name : {"de_DE.UTF-8", "de_DE", "German_Germany.1252", "de-DE"}) {
            if (std::setlocale(LC_ALL, name) != nullptr && printsComma()) {
                active_ = true;
                return;
            }
        }
        std::setlocale(LC_ALL, "C");
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, "C");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // True when the C runtime itself now writes "1,5": the locale really is in force.
    bool active() const {
        return active_;
    }

private:
    static bool printsComma() {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        return std::strcmp(text, "1,5") == 0;
    }

    bool active_ = false;
};

} // namespace kerrow::testing
