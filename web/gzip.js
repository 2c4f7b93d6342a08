// gzip: a stream is checked whole, each member's CRC-32 and size, before
// its bytes are read again for what they hold, so that no result comes
// from bytes that turn out to be damaged. Members follow one another as one
// stream.

import { breathe } from './breathe.js';
import { bytes_at, chunks_of, crc32, part, parts_of } from './bytes.js';
import { inflating } from './deflate.js';
import { latin1, utf8_or } from './names.js';

// Deflate, and flags with no reserved bit set.
export const signature = /^\x1f\x8b\x08[\0-\x1f]/;

// The header of the gzip member at at: where its deflated data begins and
// the name it stores, or null when it is no valid header.
async function header(read, at) {
	const h = await read(at, 1 << 17);
	const flags = h[3];
	if (h.length < 10 || !signature.test(latin1(h.subarray(0, 4)))) return null;
	let i = 10, name = null;
	if (flags & 4) i += 2 + (h[i] | h[i + 1] << 8);
	for (const field of [8, 16])
		if (flags & field) {
			const nul = h.indexOf(0, i);
			if (nul < 0) return null;
			if (field === 8) name = utf8_or(h.subarray(i, nul), latin1);
			i = nul + 1;
		}
	if (flags & 2) {
		if ((crc32(h.subarray(0, i)) & 0xffff) !== (h[i] | h[i + 1] << 8)) return null;
		i += 2;
	}
	return i <= h.length ? { body: at + i, name } : null;
}

// The inflated bytes of the deflated data from body to end in blob.
const inflate = (blob, body, end) => chunks_of(inflating(blob.slice(body, end).stream()));

// Where the gzip member whose data begins at body ends: at the first place
// from there, the end of blob or another member's header, before which its
// data inflate whole, to the CRC-32 and the size (modulo 2^32) of the
// member's last 8 bytes. A place where a header only seems to begin costs
// another try, and a few of those make the member damaged, null. The bytes
// of each try are spent, and once spend refuses them, the member is
// damaged too.
async function member_end(blob, read, body, spend) {
	for (let from = body + 8, tries = 0; tries < 8; tries++) {
		let end = blob.size;
		find: for (let at = from; at < blob.size; at += part - 3) {
			const bytes = await read(at, part);
			for (let i = bytes.indexOf(0x1f); i >= 0 && i + 3 < bytes.length; i = bytes.indexOf(0x1f, i + 1))
				if (bytes[i + 1] === 0x8b && bytes[i + 2] === 8 && bytes[i + 3] < 0x20) {
					end = at + i;
					break find;
				}
		}
		try {
			let crc = 0, size = 0;
			for await (const chunk of inflate(blob, body, end - 8)) {
				crc = crc32(chunk, crc);
				size += chunk.length;
				if (!spend(chunk.length)) return null;
				await breathe();
			}
			const trailer = await bytes_at(blob, end - 8, 8);
			if (trailer.getUint32(0, true) === crc && trailer.getUint32(4, true) === size % 2 ** 32) return end;
		} catch {}
		if (end === blob.size) return null;
		from = end + 1;
	}
	return null;
}

// The one file of the gzip stream blob, named path: its name, the one that
// its first header stores, or path without .gz (.tgz becoming .tar); and
// its bytes as they inflate, or null when the stream is damaged.
export async function gunzip(blob, path, spend) {
	const read = parts_of(blob);
	const first = await header(read, 0);
	const stored = first && first.name && first.name.split('/').pop();
	const name = stored && stored !== '.' && stored !== '..' ? stored
		: path.replace(/\.tgz$/i, '.tar').replace(/\.gz$/i, '');
	const members = [];
	for (let h = first; ; ) {
		const end = h && await member_end(blob, read, h.body, spend);
		if (!end) return { path: name, chunks: null };
		members.push([h.body, end - 8]);
		if (end === blob.size) break;
		h = await header(read, end);
	}
	const chunks = (async function* () {
		for (const [body, end] of members) yield* inflate(blob, body, end);
	})();
	return { path: name, chunks };
}
