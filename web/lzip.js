// lzip: members one after another, each a header, LZMA data that ends with
// its end marker, and a trailer of the data's CRC-32, their size and the
// member's, each verified. Anything else after a member is damage.

import { crc32 } from './bytes.js';
import { raw } from './codecs.js';
import { latin1 } from './names.js';
import { wrapped } from './wrapped.js';

export const signature = /^LZIP\x01/;

// The bytes of the members that chunks hold.
async function* members(chunks) {
	const source = chunks[Symbol.asyncIterator]();
	let rest = [], fed = 0;
	// The bytes held, then the chunks' next; fed counts those used, as any
	// that are not go back to be held.
	async function* bytes() {
		for (let step; rest.length || !(step = await source.next()).done; ) {
			const chunk = rest.length ? rest.shift() : step.value;
			fed += chunk.length;
			yield chunk;
		}
	}
	// The next length bytes, fewer where the chunks end.
	const take = async (length) => {
		const got = new Uint8Array(length);
		let size = 0;
		for await (const chunk of bytes()) {
			const used = chunk.subarray(0, length - size);
			got.set(used, size);
			size += used.length;
			if (used.length < chunk.length) rest.unshift(chunk.subarray(used.length)), (fed -= chunk.length - used.length);
			if (size === length) break;
		}
		return got.subarray(0, size);
	};
	for (let header = await take(6); header.length; header = await take(6)) {
		if (!signature.test(latin1(header))) throw new Error('not a member');
		const log = header[5] & 31, dictionary = 2 ** log - (header[5] >> 5) * 2 ** (log - 4);
		const props = new Uint8Array(5);
		new DataView(props.buffer).setUint32(1, dictionary, true);
		props[0] = 93; // lc 3, lp 0, pb 2
		const start = fed, data = raw([['lzma', props]], bytes());
		let crc = 0, size = 0, step;
		while (!(step = await data.next()).done) {
			crc = crc32(step.value, crc);
			size += step.value.length;
			yield step.value;
		}
		const past = step.value.filter((chunk) => chunk.length);
		fed -= past.reduce((sum, chunk) => sum + chunk.length, 0);
		rest = [...past, ...rest];
		const member = 6 + fed - start + 20;
		const trailer = new DataView((await take(20)).slice().buffer);
		const long = (at) => trailer.getUint32(at, true) + trailer.getUint32(at + 4, true) * 2 ** 32;
		if (trailer.byteLength < 20 || trailer.getUint32(0, true) !== crc || long(4) !== size || long(12) !== member)
			throw new Error('damaged');
	}
}

export const unlzip = wrapped(members, /\.tlz$/i, /\.lz$/i);
