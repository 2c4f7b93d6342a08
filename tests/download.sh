#!/bin/sh
# Checks of what a download holds.
#
# usage: download.sh static PROGRAM   PROGRAM has no program interpreter,
#                                     no library to load and no symbols
#        download.sh crlf FOLDER      every line of FOLDER's text files
#                                     ends in CR LF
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
crlf)
	cr=$(printf '\r')
	for file in "$2"/*.txt; do
		[ -f "$file" ] || { echo "FAIL: $2 holds no text file"; exit 1; }
		if grep -n -v "$cr\$" "$file"; then
			echo "FAIL: $file has the lines above without CR LF"
			exit 1
		fi
	done
	;;
esac
