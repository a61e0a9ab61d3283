# Shared by scripts/run and scripts/test: Debian packages and a private X server.

# missing_packages PKG...: the ones not installed, on one line.
missing_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$pkg")
    done
    echo "${missing[*]}"
}

# name_missing WORD "PKG...": names them on stderr after WORD, with the command that
# installs them as root (a bare system has no sudo).
name_missing() {
    echo "$1: missing Debian packages: $2" >&2
    echo "as root, install them with: apt-get update && apt-get install $2" >&2
}

# need_packages PKG...: installs the missing ones as root, else names them and fails.
need_packages() {
    local missing
    missing=$(missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "installing: $missing" >&2
        # shellcheck disable=SC2086  # one word per package
        apt-get update -qq >&2 \
            && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >&2 \
            && return 0
        echo "error: apt-get could not install: $missing" >&2
        return 1
    fi
    name_missing error "$missing"
    return 1
}

BUILD_PACKAGES=(cmake make g++ libx11-dev)

# start_private_xvfb: starts Xvfb on a display it picks itself (-displayfd) and sets
# DISPLAY and XVFB_PID. The caller stops it with: kill "$XVFB_PID".
start_private_xvfb() {
    local fdfile
    fdfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
    XVFB_PID=$!
    local i
    for i in $(seq 1 100); do
        if grep -q '[0-9]' "$fdfile" 2>/dev/null; then
            DISPLAY=":$(tr -dc '0-9' <"$fdfile")"
            export DISPLAY
            rm -f "$fdfile"
            return 0
        fi
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$fdfile"
    echo "error: Xvfb did not start" >&2
    return 1
}
