#!/bin/bash
# End-to-end cases. Each runs the built keldrim on images made here and
# compares its exact output bytes and exit status with what is expected.
#
# usage: cli.sh CASE COMMAND...
# COMMAND runs keldrim: its absolute path, or an emulator and the absolute
# path of keldrim.exe.
# With KELDRIM_EOL=crlf, lines are expected to end in CR LF, as on Windows.

set -u
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
. "$here/image.sh"
name=$1
shift
tool=("$@")
windows=false
eol=$'\n'
if [ "${KELDRIM_EOL-}" = crlf ]; then
	windows=true
	eol=$'\r\n'
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0

# skip WHY: ends a case that can't run here.
skip() {
	echo "SKIP: $1"
	exit 77
}

banner='-- FC(NES) Super Mario Bros.(J) message convert test --'
usage=' usage:KELDRIM.EXE {Super Mario Bros.nes romfile}'

# The five messages of the image that rom makes, as keldrim prints them.
messages=('QUAD CODE READS.' 'EVERY TILE AS IS OK' 'TWENTY SEVEN BYTES IN A ROW'
	'Thirteen here' 'LAST OF THE FIVE!')

# rom FILE [SIZE]: makes an image of SIZE bytes (3603, the least that holds
# every message, by default). It has a real image's header, whose fourth byte
# is 0x1A, the end-of-file mark of a text-mode read, and CR, LF and 0x1A
# bytes in the filler and (as tile codes for A, D and Q) in the messages,
# which a text-mode read would drop or stop at.
rom() {
	local size=${2-3603}
	printf 'NES\032' > "$1"
	yes $'\r\n\032' | head -c "$((size - 4))" >> "$1"
	[ "$size" -lt 3603 ] || put_messages "$1" "${messages[@]}"
}

# expect STATUS LINE...: sets what the next runs must print and return.
expect() {
	want_status=$1
	shift
	printf "%s$eol" "$@" > expected
}

# check STATUS WHAT: compares a run's status and the bytes in out with what
# is expected.
check() {
	if [ "$1" != "$want_status" ]; then
		echo "FAIL: $2: exit status $1, expected $want_status"
		failed=1
	fi
	if ! cmp -s expected out; then
		echo "FAIL: $2: output differs (< expected, > actual):"
		diff <(od -An -c expected) <(od -An -c out)
		failed=1
	fi
}

# attempt COMMAND: evals COMMAND, which runs keldrim with what it prints
# sent to out (and to err, or its errors to out too), and sets status.
# Under load, Wine now and then fails on its own, in one of two ways: it
# ends with status 1 before keldrim.exe starts, so that nothing at all is
# written, where keldrim always writes a line somewhere; or, as it exits,
# the Wine loader fails an assertion of ld.so's, status 127. Such a run is
# made again, twice at most, and said so.
attempt() {
	local try
	for try in 1 2 3; do
		: > err
		eval "$1"
		status=$?
		$windows || return 0
		if ! { [ "$status" = 1 ] && [ ! -s out ] && [ ! -s err ]; } &&
			! { [ "$status" = 127 ] && grep -qs 'Inconsistency detected by ld.so' out err; }; then
			return 0
		fi
		echo "NOTE: Wine failed to run keldrim.exe (status $status, try $try)"
	done
}

# run ARG...: runs keldrim with ARGs and checks its standard output, and that
# it wrote nothing to standard error.
run() {
	args=("$@")
	attempt '"${tool[@]}" "${args[@]}" < /dev/null > out 2> err'
	check "$status" "keldrim $*"
	if [ -s err ]; then
		echo "FAIL: keldrim $*: wrote to standard error:"
		cat err
		failed=1
	fi
}

case_usage() {
	expect 0 "$banner" "$usage"
	run
}

case_not_found() {
	mkdir directory 2040
	# A date past 2038 that a 32-bit time_t can't hold.
	touch -d 2040-01-01 2040
	local path
	for path in missing.nes '' --help '100%s%n%%.nes' directory directory/ 2040; do
		expect 1 "$banner" "file $path not found."
		run "$path"
	done
}

case_whole() {
	rom image.nes
	rom large.nes 70000
	expect 0 "$banner" "${messages[@]}"
	run image.nes
	run image.nes more args
	run large.nes
	cp image.nes ./--help
	run --help
}

case_large() {
	# Sparse images of 2 GiB and of 4 GiB and a bit, past what a 32-bit
	# file offset can reach.
	rom image.nes
	expect 0 "$banner" "${messages[@]}"
	local size
	for size in 2147483648 4294970899; do
		truncate -s "$size" image.nes
		run image.nes
	done
}

case_too_short() {
	rom image.nes
	local row size whole
	for row in 0:0 3446:0 3447:1 3533:1 3534:2 3564:2 3565:3 3582:4 3585:4 3586:4 3602:4; do
		size=${row%:*} whole=${row#*:}
		head -c "$size" image.nes > '100%s short.nes'
		expect 1 "$banner" "${messages[@]:0:whole}" "file 100%s short.nes is too short."
		run '100%s short.nes'
	done
}

case_control_codes() {
	rom image.nes
	# 0xC9 ends the line; 0xD3 is a line feed, which ends the line with the
	# platform's line end; 0xD6 is a carriage return, written as it is.
	printf '\311' | put image.nes 3435
	printf '\323' | put image.nes 3519
	printf '\326' | put image.nes 3544
	expect 0 "$banner" 'QUAD' 'EVER' ' TILE AS IS OK' $'TWENTY\rSEVEN BYTES IN A ROW' \
		"${messages[@]:3}"
	run image.nes
}

sample=("$here/../sample/sample.nes" 'KELDRIM SAYS HI!' 'TILE CODES DECODED.'
	'FIVE LINES FROM FIXED SPOTS' 'SAMPLE IMAGE.' 'NO GAME DATA HERE')

case_sample() {
	expect 0 "$banner" "${sample[@]:1}"
	run "${sample[0]}"
	bash "$here/../sample/make-sample.sh" made.nes && cmp made.nes "$here/../sample/sample.nes" ||
		{ echo "FAIL: make-sample.sh does not make sample.nes"; failed=1; }
}

case_chroot() {
	# A static binary needs nothing but itself: it runs in a root that
	# holds only it and the sample.
	[ "$(id -u)" = 0 ] || skip "chroot needs root"
	mkdir root
	cp "${tool[0]}" root/keldrim
	cp "${sample[0]}" root/sample.nes
	expect 0 "$banner" "${sample[@]:1}"
	chroot root /keldrim /sample.nes > out 2>&1
	check $? "keldrim /sample.nes in a root of its own"
}

case_non_ascii_name() {
	rom 'キノコ.nes'
	# Wine takes file names in the locale's character set.
	export LC_ALL=C.UTF-8
	expect 0 "$banner" "${messages[@]}"
	run 'キノコ.nes'
	expect 1 "$banner" 'file ないファイル.nes not found.'
	run 'ないファイル.nes'
}

case_pipe() {
	# Not under Wine: there the server, not keldrim, opens the file, so
	# /dev/stdin and /dev/fd/N are not keldrim's; Windows itself has no such
	# paths.
	rom image.nes
	expect 0 "$banner" "${messages[@]}"
	"${tool[@]}" /dev/stdin < <(cat image.nes) > out
	check $? "keldrim /dev/stdin from a pipe"
	"${tool[@]}" <(cat image.nes) > out
	check $? "keldrim <(cat image.nes)"
	expect 1 "$banner" "${messages[0]}" 'file /dev/stdin is too short.'
	"${tool[@]}" /dev/stdin < <(head -c 3500 image.nes) > out
	check $? "keldrim /dev/stdin from a pipe of 3500 bytes"
}

case_read_error() {
	expect 1 "$banner" 'file /proc/self/mem can'\''t be read.'
	run /proc/self/mem
}

case_no_seek() {
	# A regular file whose every seek fails, as tracefs's trace_pipe or a
	# FUSE file that refuses lseek: the shim KELDRIM_NO_SEEK makes it so.
	# It can't be read, whatever it holds, and keldrim says so before it
	# reads, which on trace_pipe would wait for data that may never come.
	# The loader splits LD_PRELOAD at blanks and colons, so the shim goes
	# in a folder of /tmp whose path has neither.
	shim=$(mktemp -d /tmp/keldrim.XXXXXX) || exit 1
	trap 'rm -rf "$work" "$shim"' EXIT
	cp "$KELDRIM_NO_SEEK" "$shim/no_seek.so" || exit 1
	tool=(timeout 10 env "LD_PRELOAD=$shim/no_seek.so" "${tool[@]}")
	rom image.nes
	: > empty.nes
	local path
	for path in image.nes empty.nes; do
		expect 1 "$banner" "file $path can't be read."
		run "$path"
	done
}

case_write_error() {
	rom image.nes
	expect 1 'keldrim: write error'
	attempt '"${tool[@]}" image.nes 2> out > /dev/full'
	check "$status" "keldrim image.nes > /dev/full"
	attempt '"${tool[@]}" 2> out > /dev/full'
	check "$status" "keldrim > /dev/full"
	attempt '"${tool[@]}" image.nes 2> out >&-'
	check "$status" "keldrim image.nes >&-"
	# A line longer than the output buffer is lost in the middle, so the
	# final flush has nothing left to fail on.
	local long
	long=$(printf '%010000d' 0)
	attempt '"${tool[@]}" "$long" 2> out > /dev/full'
	check "$status" "keldrim <10000 zeros> > /dev/full"

	exec 3> >(:)
	wait $!
	attempt '(trap "" PIPE && exec "${tool[@]}" image.nes 2> out >&3)'
	check "$status" "keldrim image.nes to a reader gone, SIGPIPE ignored"
	if ! $windows; then
		# Otherwise SIGPIPE ends it, as it ends any writer whose reader
		# has gone.
		expect 141
		: > expected
		"${tool[@]}" image.nes 2> out >&3
		check $? "keldrim image.nes to a reader gone"
	fi
	exec 3>&-
}

if ! declare -F "case_$name" > /dev/null; then
	echo "cli.sh: no case $name"
	exit 2
fi
"case_$name"
exit "$failed"
