# Helpers that make synthetic images: files of zero bytes with text or bytes
# put at chosen offsets. Sourced by the tests and by sample/make-sample.sh.

# tiles TEXT: writes TEXT in the game's tile codes. "b" and "[" have none.
tiles() {
	local text=$1 i c code
	for ((i = 0; i < ${#text}; i++)); do
		c=${text:i:1}
		case $c in
		' ') code=36 ;;
		'!') code=43 ;;
		'.') code=175 ;;
		b | '[') echo "tiles: no tile code for $c" >&2; return 1 ;;
		*) printf -v code %d "'$c"; code=$(((code - 0x37) & 0xFF)) ;;
		esac
		printf -v c '\\%03o' "$code"
		printf "$c"
	done
}

# put FILE OFFSET: writes standard input into FILE from OFFSET on.
put() {
	dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# zeros FILE SIZE: makes FILE, SIZE zero bytes long.
zeros() {
	head -c "$2" /dev/zero > "$1"
}

# The offsets and lengths of the five messages that keldrim prints.
message_offsets=(3431 3515 3538 3569 3586)
message_lengths=(16 19 27 13 17)

# put_messages FILE TEXT...: puts each TEXT in tile codes at its message's
# offset; each must be exactly as long as its message.
put_messages() {
	local file=$1 i=0 text
	shift
	for text; do
		if [ "${#text}" -ne "${message_lengths[i]}" ]; then
			echo "put_messages: '$text' is not ${message_lengths[i]} long" >&2
			return 1
		fi
		tiles "$text" | put "$file" "${message_offsets[i]}" || return
		i=$((i + 1))
	done
}
