# Shared by scripts/run and scripts/test: Debian packages, a private X server, long jobs
# that say how far they are.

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

# wait_telling PID LABEL PROGRESS...: waits for the job PID and returns its status; while it
# runs, every 20 s one line: LABEL, what the command PROGRESS prints, the time so far.
JOB_PID=""
wait_telling() {
    local pid=$1 label=$2
    shift 2
    JOB_PID=$pid
    local started=$SECONDS next=$((SECONDS + 20))
    while kill -0 "$pid" 2>/dev/null; do
        sleep 1
        if [ "$SECONDS" -ge "$next" ]; then
            echo "  $label: $("$@") ($((SECONDS - started)) s)"
            next=$((SECONDS + 20))
        fi
    done
    wait "$pid"
    local status=$?
    JOB_PID=""
    return $status
}

# last_line FILE: its last line, cut to fit a progress line.
last_line() {
    tail -n 1 "$1" 2>/dev/null | cut -c 1-80
}

# What apt-get says goes here, beside the build trees' logs.
PACKAGE_LOG="$(CDPATH="" cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)/build-packages.log"

# need_packages PKG...: installs the missing ones as root, else names them and fails.
# stderr gets one line a step and, on failure, where the log is and how it ends.
need_packages() {
    local missing
    missing=$(missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        name_missing error "$missing"
        return 1
    fi
    local count
    count=$(wc -w <<<"$missing")
    echo "installing $count packages: $missing (apt-get output in $PACKAGE_LOG)" >&2
    # shellcheck disable=SC2086  # one word per package
    { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing; } \
        >>"$PACKAGE_LOG" 2>&1 </dev/null &
    if wait_telling $! apt-get last_line "$PACKAGE_LOG" >&2; then
        echo "done" >&2
        return 0
    fi
    echo "error: apt-get could not install: $missing; the end of $PACKAGE_LOG:" >&2
    tail -n 20 "$PACKAGE_LOG" | sed 's/^/    /' >&2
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
