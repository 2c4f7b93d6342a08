#!/bin/bash
# Makes sample.nes beside this script, or the file named as its argument: a
# 3603-byte image, zeros but for an image header's first four bytes and this
# project's own five messages in tile codes. It holds no game data.
# Its helpers are written for bash, which is what sh is not everywhere.
[ -n "${BASH_VERSION-}" ] || exec bash "$0" "$@"
set -eu
export LC_ALL=C
here=$(dirname "$0")
. "$here/../tests/image.sh"
out=${1-$here/sample.nes}

zeros "$out" 3603
printf 'NES\032' | put "$out" 0
put_messages "$out" 'KELDRIM SAYS HI!' 'TILE CODES DECODED.' \
	'FIVE LINES FROM FIXED SPOTS' 'SAMPLE IMAGE.' 'NO GAME DATA HERE'
