// tar (ustar, pax and GNU), read as it comes: a loop over headers, each
// read through its named fields, with the extended headers before it
// merged in.

import { breathe } from './breathe.js';
import { part } from './bytes.js';
import { latin1, metadata, utf8_or } from './names.js';

// Where each field that the page uses lies in a header: its offset and
// length.
const fields = {
	name: [0, 100], size: [124, 12], checksum: [148, 8], type: [156, 1], magic: [257, 6], prefix: [345, 155],
};
const field = (h, name) => h.subarray(fields[name][0], fields[name][0] + fields[name][1]);

// A header's number: octal text, or, with the high bit set, base 256.
const number = (bytes) => bytes[0] & 0x80
	? bytes.reduce((n, b, i) => n * 256 + (i ? b : b & 0x7f), 0)
	: parseInt(latin1(bytes).replace(/\0.*/s, '').trim() || '0', 8);

// A header's text, up to its first NUL.
const text = (bytes) => {
	const nul = bytes.indexOf(0);
	return utf8_or(nul < 0 ? bytes : bytes.subarray(0, nul), latin1);
};

// Whether a header's checksum, the sum of its bytes with the checksum's own
// as blanks, is the one it stores.
const [sum_at, sum_length] = fields.checksum;
const summed = (h) => h.reduce((sum, b, i) => sum + (i >= sum_at && i < sum_at + sum_length ? 0x20 : b), 0) ===
	number(field(h, 'checksum'));
export const is_tar = (bytes) => bytes.length >= 512 && latin1(field(bytes, 'magic')).startsWith('ustar') &&
	summed(bytes.subarray(0, 512));

// The records of a pax extended header, each LENGTH KEY=VALUE and a line end.
function pax(bytes) {
	const records = {};
	for (let i = 0; i < bytes.length; ) {
		const blank = bytes.indexOf(0x20, i), length = Number(latin1(bytes.subarray(i, blank)));
		if (blank < 0 || !(length > blank - i)) break;
		const record = new TextDecoder().decode(bytes.subarray(blank + 1, i + length - 1));
		records[record.slice(0, record.indexOf('='))] = record.slice(record.indexOf('=') + 1);
		i += length;
	}
	return records;
}

// Merges into extended what an extended header of type holds: a pax
// header's records, or a GNU long name. Others, such as a GNU long link,
// say nothing of the entry's file.
function merge(extended, type, data) {
	if (type === 'x') Object.assign(extended, pax(data));
	if (type === 'L') extended.path = text(data);
}

// A header's own path: a ustar header's prefix, if any, and its name.
function path_of(h) {
	const prefix = latin1(field(h, 'magic')) === 'ustar\0' && text(field(h, 'prefix'));
	return (prefix ? prefix + '/' : '') + text(field(h, 'name'));
}

// The bytes of a tar in order, from its chunks: take(n) gives the next n
// as they come, read(n) all at once, fewer where the tar ends; skip(end)
// passes over them to position end, and says whether the tar reaches it.
function input_of(chunks) {
	let held = new Uint8Array(0);
	const input = {
		position: 0,
		async* take(n) {
			while (n > 0) {
				if (!held.length) {
					const { done, value } = await chunks.next();
					if (done) return;
					held = value;
				}
				const piece = held.subarray(0, n);
				held = held.subarray(piece.length);
				n -= piece.length;
				input.position += piece.length;
				yield piece;
			}
		},
		async read(n) {
			const bytes = new Uint8Array(n);
			let length = 0;
			for await (const piece of input.take(n)) bytes.set(piece, (length += piece.length) - piece.length);
			return bytes.subarray(0, length);
		},
		async skip(end) {
			for (const rest = input.take(end - input.position); !(await rest.next()).done; );
			return input.position >= end;
		},
	};
	return input;
}

// The files of the tar whose bytes come as chunks, in order, each with its
// path, its bytes as they come (none for a link, a device or another
// special file) and its size; folders and a Mac's metadata give none. A
// header that is damaged or cut short gives a last file with no path and
// no bytes, which stands for the archive. Each file past the first grows
// the count of runs.
export async function* untar(chunks, grow) {
	const input = input_of(chunks);
	let files = 0;
	const more = () => files++ && grow(1);
	try {
		for (let extended = {}; ; ) {
			await breathe();
			const h = await input.read(512);
			if (!h.length || h.every((b) => !b)) return;
			const type = latin1(field(h, 'type'));
			const size = extended.size === undefined ? number(field(h, 'size')) : Number(extended.size);
			const end = input.position + Math.ceil(size / 512) * 512;
			const meta = 'xgLK'.includes(type);
			if (h.length < 512 || !summed(h) || (meta && size > part)) {
				more();
				return yield { chunks: null };
			}
			if (meta) {
				merge(extended, type, await input.read(size));
			} else {
				const path = extended.path ?? path_of(h);
				extended = {};
				if (type !== '5' && !path.endsWith('/') && !metadata(path)) {
					more();
					yield { path, chunks: '07\0'.includes(type) ? input.take(size) : null, size };
				}
			}
			if (!await input.skip(end)) return;
		}
	} finally {
		chunks.return();
	}
}
