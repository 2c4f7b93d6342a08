#!/bin/sh
# Checks of what a download holds.
#
# usage: download.sh static PROGRAM   PROGRAM has no program interpreter,
#                                     no library to load and no symbols
#        download.sh zip FOLDER       FOLDER's licence is LICENSE.txt, and
#                                     every line of its text files ends in
#                                     CR LF; none of them gives advice that
#                                     works only on Unix
#        download.sh deb PACKAGE TMP  PACKAGE is for the architecture in
#                                     its name, and lintian, with TMP as
#                                     its TMPDIR, finds no error or
#                                     warning in it
set -eu
case $1 in
static)
	if readelf -lW "$2" | grep -q INTERP || readelf -dW "$2" | grep -q NEEDED; then
		echo "FAIL: $2 is not linked statically:"
		readelf -lW "$2" | grep INTERP || :
		readelf -dW "$2" | grep NEEDED || :
		exit 1
	fi
	if readelf -SW "$2" | grep -q '\.symtab'; then
		echo "FAIL: $2 is not stripped"
		exit 1
	fi
	;;
zip)
	if [ ! -f "$2/LICENSE.txt" ] || [ -e "$2/LICENSE" ]; then
		echo "FAIL: $2 holds its licence in another file than LICENSE.txt"
		exit 1
	fi
	cr=$(printf '\r')
	for file in "$2"/*.txt; do
		if grep -n -v "$cr\$" "$file"; then
			echo "FAIL: $file has the lines above without CR LF"
			exit 1
		fi
		if grep -n -i -e /dev/ -e SIGPIPE -e '<(' -e 'process substitution' "$file"; then
			echo "FAIL: $file gives the advice above, which works only on Unix"
			exit 1
		fi
	done
	;;
deb)
	arch=$(dpkg-deb -f "$2" Architecture)
	case $2 in
	*_"$arch".deb) ;;
	*)
		echo "FAIL: $2 is for $arch"
		exit 1
		;;
	esac
	# lintian leaves files in TMPDIR, and warns that it runs as root.
	rm -rf "$3"
	mkdir -p "$3"
	status=0
	TMPDIR=$3 lintian --fail-on error,warning "$2" 2> "$3/stderr" || status=$?
	grep -v 'running with root privileges is not recommended' "$3/stderr" >&2 || :
	exit "$status"
	;;
*)
	echo "usage: download.sh static|zip|deb ..." >&2
	exit 2
	;;
esac
