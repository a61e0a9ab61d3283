#!/bin/sh
# news_to_changelog.sh NEWS MAINTAINER: the releases in NEWS as a Debian changelog, on
# stdout. A release starts with "pidpulse VERSION (YYYY-MM-DD)"; its lines indented by two
# spaces are the changes.
set -eu
awk -v maintainer="$2" '
function close_release(    command, stamp) {
    if (version == "") return
    command = "date -u -R -d " day
    command | getline stamp
    close(command)
    printf "\n -- %s  %s\n\n", maintainer, stamp
}
/^pidpulse [^ ]+ \([0-9]+-[0-9]+-[0-9]+\)$/ {
    close_release()
    version = $2
    day = substr($3, 2, 10)
    printf "pidpulse (%s) unstable; urgency=medium\n\n", version
    next
}
/^  / && version != "" { print }
END { close_release() }
' "$1"
