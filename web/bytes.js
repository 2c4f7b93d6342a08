// A file's bytes as the page's readers take them: at any offset, in large
// parts, or as a stream's chunks; and their CRC-32.

// How much a read takes at once, so that an archive's many small headers
// cost few reads.
export const part = 1 << 20;

// CRC-32, eight bytes at a time, by the eight tables that follow the first.
const crc_table = new Int32Array(8 * 256);
for (let n = 0; n < 8 * 256; n++) {
	let c = n < 256 ? n : crc_table[n - 256];
	if (n < 256) for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
	else c = crc_table[c & 0xff] ^ (c >>> 8);
	crc_table[n] = c;
}
export function crc32(bytes, crc = 0) {
	const t = crc_table;
	let c = ~crc, i = 0;
	for (const end = bytes.length - 8; i <= end; i += 8) {
		c ^= bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | bytes[i + 3] << 24;
		c = t[1792 + (c & 0xff)] ^ t[1536 + (c >>> 8 & 0xff)] ^ t[1280 + (c >>> 16 & 0xff)] ^ t[1024 + (c >>> 24)] ^
			t[768 + bytes[i + 4]] ^ t[512 + bytes[i + 5]] ^ t[256 + bytes[i + 6]] ^ t[bytes[i + 7]];
	}
	for (; i < bytes.length; i++) c = t[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
	return ~c >>> 0;
}

// The length bytes of blob from start, to read little-endian fields in.
export async function bytes_at(blob, start, length) {
	return new DataView(await blob.slice(start, start + length).arrayBuffer());
}

// A reader of blob's bytes at any offset, which reads at least a part at
// once. What it gives is short where blob ends.
export function parts_of(blob) {
	let start = 0, held = new Uint8Array(0);
	return async (at, length) => {
		if (at < start || at + length > start + held.length)
			held = new Uint8Array(await blob.slice(start = at, at + Math.max(length, part)).arrayBuffer());
		return held.subarray(at - start, at - start + length);
	};
}

// The chunks of a stream, as they come; the stream is cancelled when they
// are no longer wanted.
export async function* chunks_of(stream) {
	const reader = stream.getReader();
	try {
		for (;;) {
			const { done, value } = await reader.read();
			if (done) return;
			yield value;
		}
	} finally {
		reader.cancel().catch(() => {});
	}
}
