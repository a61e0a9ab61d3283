#!/bin/sh
# hardening_check.sh READELF BINARY: what the hardening flags leave in an ELF executable,
# as a distribution's checker reads it: a position-independent executable, RELRO with
# immediate binding, calls to the stack protector's failure routine and to the checked
# functions of _FORTIFY_SOURCE. Prints "hardened" or "missing:" with what is missing;
# status 0, 1 when something is missing, 2 when the file cannot be read.
readelf=$1
binary=$2
elf=$("$readelf" -W --file-header --program-headers --dynamic --dyn-syms "$binary") || exit 2

has() {
    printf '%s\n' "$elf" | grep -Eq "$1"
}

missing=""
has 'Type: +DYN' && has 'FLAGS_1.*PIE' || missing="$missing PIE"
has 'GNU_RELRO' || missing="$missing RELRO"
has '\(FLAGS\).*BIND_NOW|FLAGS_1.* NOW' || missing="$missing BIND_NOW"
has ' __stack_chk_fail(@|$)' || missing="$missing stack-protector"
# Every checked call is some __*_chk; __stack_chk_fail is the stack protector's own.
printf '%s\n' "$elf" | grep -E ' __[a-z0-9_]+_chk(@|$)' | grep -vq ' __stack_chk_fail' \
    || missing="$missing fortify"

if [ -n "$missing" ]; then
    echo "missing:$missing"
    exit 1
fi
echo "hardened"
