#pragma once
// The toolkit's switches in the environment, compared exactly and case-sensitively.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// True when the variable is set to exactly one of the words.
inline bool environment_is(const char* variable, std::initializer_list<const char*> words) {
    const char* value = std::getenv(variable);
    if (!value) return false;
    for (const char* word : words) {
        if (std::strcmp(value, word) == 0) return true;
    }
    return false;
}

// FERNKIT_NO_CACHE, read once: "1" or "on" turns every cache off, the fonts, text widths and
// colour pixels of styles.h and the boxes a window's frames keep (composites.h).
inline bool cache_disabled() {
    static const bool off = environment_is("FERNKIT_NO_CACHE", {"1", "on"});
    return off;
}
