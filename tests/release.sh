#!/bin/sh
# Checks of the release as a whole.
#
# usage: release.sh sums DIST           DIST/SHA256SUMS lists every other
#                                       file of DIST, with its sum
#        release.sh page PAGE TESTED    PAGE is TESTED, the page that the
#                                       preset web built and tested
set -eu
case $1 in
sums)
	cd "$2"
	listed=$(cut -c67- SHA256SUMS)
	present=$(LC_ALL=C ls | grep -vx SHA256SUMS) || :
	if [ -z "$listed" ]; then
		echo "FAIL: $2/SHA256SUMS lists no file"
		exit 1
	fi
	if [ "$listed" != "$present" ]; then
		echo "FAIL: $2/SHA256SUMS lists"
		printf '%s\n' "$listed"
		echo "but the folder holds"
		printf '%s\n' "$present"
		exit 1
	fi
	sha256sum --quiet --strict -c SHA256SUMS
	;;
page)
	if [ ! -f "$3" ]; then
		echo "FAIL: $3 is missing: run cmake --workflow --preset web first"
		exit 1
	fi
	if ! cmp "$2" "$3"; then
		echo "FAIL: $2 is not the page that the preset web tested: run cmake --workflow --preset web again"
		exit 1
	fi
	;;
*)
	echo "usage: release.sh sums|page ..." >&2
	exit 2
	;;
esac
