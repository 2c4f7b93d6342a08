// What seek-bzip asks of Node's Buffer, which a browser lacks: bytes of a
// given length, and, of six of them, the hex digits that it compares with
// a block's magic.
export class Buffer extends Uint8Array {
	toString() {
		return Array.from(this, (b) => b.toString(16).padStart(2, '0')).join('');
	}
}
