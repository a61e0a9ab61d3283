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
