// Never run, only read by the hardening check: a stack buffer filled by a copy whose length
// is known at run time only, which the stack protector guards and _FORTIFY_SOURCE turns
// into a checked call when they are on. The test tree builds it with both off.
#include <cstring>

int main(int argc, char** argv) {
    char copy[64];
    std::strcpy(copy, argc > 1 ? argv[1] : "");
    return copy[0];
}
