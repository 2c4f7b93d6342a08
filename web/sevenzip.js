// 7z: the signature header points at the archive's header, at its end,
// which may itself be packed, as the archive's first stream. The header
// lists the packed streams, the folders that decode them, each a chain of
// coders, and the files, whose bytes follow one another in their folder's
// decoded bytes. The header is held whole; a folder is decoded once, as
// its files are read, in their order.

import { breathe } from './breathe.js';
import { bytes_at, chunks_of, crc32 } from './bytes.js';
import { decode, dictionary, largest_dictionary, raw, too_large } from './codecs.js';
import { inflating } from './deflate.js';

export const signature = /^7z\xbc\xaf'\x1c/;

// A header of more bytes than this can't be read: one of 64 MiB lists
// about a million files.
const largest_header = 1 << 26;

// The coders, by their ids in hex: each one's name and, for one that the
// page decodes, how: a function from the packed bytes, as a Blob, to their
// chunks, or the name of a step of a raw chain, which ends in LZMA's.
const copy = '00', aes = '06f10701', lzma = ['lzma', 'lzma2'];
const coders = {
	[copy]: ['Copy', (blob) => chunks_of(blob.stream())],
	'040108': ['Deflate', (blob) => chunks_of(inflating(blob.stream()))],
	'040202': ['BZip2', (blob) => decode('bzip2', chunks_of(blob.stream()))],
	'030101': ['LZMA', 'lzma'], '21': ['LZMA2', 'lzma2'], '03': ['Delta', 'delta'], '03030103': ['BCJ', 'x86'],
	'03030205': ['PPC', 'powerpc'], '03030401': ['IA64', 'ia64'], '03030501': ['ARM', 'arm'],
	'03030701': ['ARMT', 'armthumb'], '03030805': ['SPARC', 'sparc'],
	'0303011b': ['BCJ2'], '030401': ['PPMd'], '040109': ['Deflate64'], '0a': ['ARM64'], '0b': ['RISCV'],
	[aes]: ['AES'],
};

const uint32 = (bytes, at) => (bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24) >>> 0;

// A reader of the fields of a header's bytes, each read in turn; any that
// runs past the end, or a count larger than the header, throws, so that no
// absurd count is ever allocated.
function fields(bytes) {
	let at = 0;
	const f = {
		byte: () => {
			if (at >= bytes.length) throw f;
			return bytes[at++];
		},
		bytes: (n) => {
			if (n > bytes.length - at) throw f;
			return bytes.subarray(at, at += n);
		},
		rest: () => f.bytes(bytes.length - at),
		expect: (id) => {
			if (f.byte() !== id) throw f;
		},
		// The first byte's high bits say how many bytes follow, the low
		// ones, what is left of it, are the number's highest.
		number: () => {
			const first = f.byte();
			let value = 0, scale = 1;
			for (let mask = 0x80; mask; mask >>= 1, scale *= 256) {
				if (!(first & mask)) return value + (first & mask - 1) * scale;
				value += f.byte() * scale;
			}
			return value;
		},
		count: () => {
			const n = f.number();
			if (n > bytes.length) throw f;
			return n;
		},
		bits: (n) => {
			const b = f.bytes(Math.ceil(n / 8));
			return Array.from({ length: n }, (_, i) => (b[i >> 3] << (i & 7) & 0x80) !== 0);
		},
		// n CRC-32s, each undefined where the archive gives none.
		digests: (n) => {
			const defined = f.byte() ? Array(n).fill(true) : f.bits(n);
			return defined.map((d) => d ? uint32(f.bytes(4), 0) : undefined);
		},
	};
	return f;
}

// A folder: its coders, each with its id, its properties and whether it
// has one input and one output, as all but BCJ2 have; the pairs that bind
// an input to the output that feeds it; how many packed streams it takes,
// and how many outputs its coders have.
function folder(f) {
	const folder = { coders: [], bound: [] };
	let ins = 0, outs = 0;
	for (let n = f.count(); n > 0; n--) {
		const flags = f.byte();
		// The high bits mark alternative methods, which no writer uses.
		if (flags & 0xc0) throw f;
		const id = Array.from(f.bytes(flags & 15), (b) => b.toString(16).padStart(2, '0')).join('');
		const [i, o] = flags & 16 ? [f.count(), f.count()] : [1, 1];
		folder.coders.push({ id, props: flags & 32 ? f.bytes(f.count()) : undefined, simple: i === 1 && o === 1 });
		ins += i;
		outs += o;
	}
	if (!outs || ins < outs) throw f;
	for (let n = outs - 1; n > 0; n--) folder.bound.push([f.count(), f.count()]);
	folder.packed = ins - folder.bound.length;
	if (folder.packed > 1) for (let n = folder.packed; n > 0; n--) f.count();
	folder.outs = outs;
	return folder;
}

// How a folder's packed stream decodes: a function from its bytes, as a
// Blob, to its decoded chunks; or the name of what the page can't decode;
// or null where it is encrypted, as it then can't be read. The chain runs
// from the output that no pair binds, each coder fed by the one bound to
// its input, to the packed stream.
function decoder(folder) {
	if (folder.coders.some((c) => c.id === aes)) return null;
	const missing = folder.coders.find((c) => !coders[c.id]?.[1]);
	if (missing) return coders[missing.id]?.[0] ?? 'method ' + missing.id.toUpperCase();
	if (!folder.coders.every((c) => c.simple) || folder.packed !== 1) throw folder;
	const chain = [];
	for (let at = folder.main; at !== undefined; at = folder.bound.find(([input]) => input === at)?.[1]) {
		if (chain.length === folder.coders.length) throw folder;
		chain.push(folder.coders[at]);
	}
	if (chain.length !== folder.coders.length) throw folder;
	const coded = chain.filter((c) => c.id !== copy), how = coded.map((c) => coders[c.id][1]);
	if (!coded.length) return coders[copy][1];
	if (coded.length === 1 && typeof how[0] === 'function') return how[0];
	const filter = (step) => typeof step === 'string' && !lzma.includes(step);
	if (!lzma.includes(how.at(-1)) || !how.slice(0, -1).every(filter)) return coded.map((c) => coders[c.id][0]).join(' ');
	if (dictionary(how.at(-1), coded.at(-1).props) > largest_dictionary) return too_large;
	return (blob) => raw(coded.map((c, i) => [how[i], c.props]), chunks_of(blob.stream()), folder.size);
}

// A streams info: its folders, each with where its packed stream lies in
// the archive, its decoder, the size and CRC-32 of its decoded bytes, and
// the files that these hold, each with its size and CRC-32.
function streams(f) {
	const packs = [];
	let folders = [], id = f.byte();
	if (id === 6) {
		let start = 32 + f.number();
		const n = f.count();
		f.expect(9);
		for (let i = 0; i < n; i++) {
			const size = f.number();
			packs.push({ start, size });
			start += size;
		}
		// The packed streams' own CRC-32s, which the decoded bytes' make
		// needless.
		if ((id = f.byte()) === 10) {
			f.digests(n);
			id = f.byte();
		}
		if (id !== 0) throw f;
		id = f.byte();
	}
	if (id === 7) {
		f.expect(11);
		const n = f.count();
		// Folders kept elsewhere than here, which no writer does.
		f.expect(0);
		folders = Array.from({ length: n }, () => folder(f));
		f.expect(12);
		for (const folder of folders) {
			const sizes = Array.from({ length: folder.outs }, f.number);
			folder.main = sizes.findIndex((_, i) => !folder.bound.some(([, out]) => out === i));
			if (folder.main < 0) throw f;
			folder.size = sizes[folder.main];
		}
		if ((id = f.byte()) === 10) {
			f.digests(n).forEach((crc, i) => folders[i].crc = crc);
			id = f.byte();
		}
		if (id !== 0) throw f;
		id = f.byte();
	}
	let next = 0;
	for (const folder of folders) {
		folder.pack = packs[next];
		next += folder.packed;
		if (next > packs.length) throw f;
		folder.decoder = decoder(folder);
		folder.files = [{ size: folder.size, crc: folder.crc }];
	}
	if (id === 8) {
		const counts = folders.map(() => 1);
		if ((id = f.byte()) === 13) {
			folders.forEach((_, i) => counts[i] = f.count());
			id = f.byte();
		}
		folders.forEach((folder, i) => {
			if (counts[i] > 1 && id !== 9) throw f;
			folder.files = Array.from({ length: counts[i] }, (_, j) => ({ size: j < counts[i] - 1 ? f.number() : 0 }));
			const last = folder.files[counts[i] - 1];
			if (last) last.size = folder.size - folder.files.reduce((sum, file) => sum + file.size, 0);
			if (last?.size < 0) throw f;
			if (counts[i] === 1) last.crc = folder.crc;
		});
		if (id === 9) id = f.byte();
		const unknown = folders.flatMap((folder) => folder.files.filter((file) => file.crc === undefined));
		if (id === 10) {
			f.digests(unknown.length).forEach((crc, i) => unknown[i].crc = crc);
			id = f.byte();
		}
		if (id !== 0) throw f;
		id = f.byte();
	}
	if (id !== 0) throw f;
	return folders;
}

// The files of a files info, in order, given the files of the folders'
// streams, in order: those with a stream, and the empty files among those
// without one, the rest being folders or marks of deletion.
function files_of(f, streamed) {
	const n = f.count(), property = {};
	for (let id; (id = f.byte()); ) property[id] = fields(f.bytes(f.number()));
	const empty = property[14]?.bits(n) || [];
	const count = empty.filter(Boolean).length;
	const [empty_file, anti] = [15, 16].map((id) => property[id]?.bits(count) || []);
	const names = property[17];
	names?.expect(0);
	const paths = names ? new TextDecoder('utf-16le').decode(names.rest()).split('\0') : [];
	if (paths.length !== n + 1) throw f;
	const files = [];
	let e = 0, s = 0;
	for (let i = 0; i < n; i++) {
		if (!empty[i]) files.push({ path: paths[i], ...streamed[s++] });
		else {
			if (empty_file[e] && !anti[e]) files.push({ path: paths[i], size: 0 });
			e++;
		}
	}
	if (s !== streamed.length) throw f;
	return files;
}

// The header: its folders' files, and then the files, in order.
function header(f) {
	f.expect(1);
	let id = f.byte(), streamed = [], files = [];
	if (id === 2) {
		while (f.byte()) f.bytes(f.number());
		id = f.byte();
	}
	if (id === 4) {
		streamed = streams(f).flatMap((folder) => folder.files.map((file) => ({ ...file, folder })));
		id = f.byte();
	}
	if (id === 5) {
		files = files_of(f, streamed);
		id = f.byte();
	}
	if (id !== 0) throw f;
	return files;
}

// The bytes of a folder's packed stream, as a Blob.
const packed_stream = (blob, folder) => blob.slice(folder.pack.start, folder.pack.start + folder.pack.size);

// The files of the archive blob, as its header lists them; it throws where
// the header can't be read: damaged, its CRC-32 not the one that the
// signature header gives, or packed in a way that the page can't unpack.
async function listing(blob) {
	const start = new Uint8Array(await blob.slice(0, 32).arrayBuffer());
	if (start.length < 32 || start[6] !== 0 || crc32(start.subarray(12)) !== uint32(start, 8)) throw blob;
	const at = await bytes_at(blob, 12, 16);
	const offset = 32 + Number(at.getBigUint64(0, true)), size = Number(at.getBigUint64(8, true));
	if (!size) return [];
	if (size > largest_header || offset + size > blob.size) throw blob;
	let bytes = new Uint8Array(await blob.slice(offset, offset + size).arrayBuffer());
	if (crc32(bytes) !== uint32(start, 28)) throw blob;
	// A packed header is the first folder of the streams that it lists.
	if (bytes[0] === 0x17) {
		const f = fields(bytes.subarray(1)), [folder] = streams(f);
		if (typeof folder?.decoder !== 'function' || folder.size > largest_header) throw blob;
		const parts = [];
		let length = 0;
		for await (const chunk of folder.decoder(packed_stream(blob, folder))) {
			parts.push(chunk);
			if ((length += chunk.length) > largest_header) throw blob;
		}
		bytes = new Uint8Array(await new Blob(parts).arrayBuffer());
		if (bytes.length !== folder.size || folder.crc !== undefined && crc32(bytes) !== folder.crc) throw blob;
	}
	return header(fields(bytes));
}

// A reader of a folder's decoded bytes, chunks, for its files in turn:
// given the next file's size, it gives that file's bytes, once it has
// passed over those of the files before that were left unread. Where the
// bytes end early, it throws.
function taker(chunks) {
	let held = new Uint8Array(0), at = 0, end = 0;
	const next = async (most) => {
		if (!held.length) {
			const step = await chunks.next();
			if (step.done) throw chunks;
			held = step.value;
		}
		const got = held.subarray(0, most);
		held = held.subarray(got.length);
		at += got.length;
		return got;
	};
	return (size) => {
		const start = end;
		end += size;
		return (async function* () {
			while (at < start) await next(start - at);
			while (at < start + size) yield await next(start + size - at);
		})();
	};
}

// The files of the 7z archive blob, in its order, each with its path, its
// bytes as they come, its size and its CRC-32; or, for one packed in a way
// that the page can't unpack, its path and the method's name; folders give
// none. One file with no path and no bytes stands for the archive when its
// header can't be read. Each file past the first grows the count of runs.
export async function* un7z(blob, grow) {
	const files = await listing(blob).catch(() => null);
	if (!files) return yield { chunks: null };
	if (files.length) grow(files.length - 1);
	let open = {};
	try {
		for (const { path, folder, size, crc } of files) {
			await breathe();
			if (!folder) yield { path, chunks: [], size };
			else if (typeof folder.decoder === 'string') yield { path, method: folder.decoder };
			else if (!folder.decoder) yield { path, chunks: null };
			else {
				if (open.folder !== folder) {
					await open.chunks?.return();
					const chunks = folder.decoder(packed_stream(blob, folder));
					open = { folder, chunks, take: taker(chunks) };
				}
				yield { path, chunks: open.take(size), size, crc };
			}
		}
	} finally {
		await open.chunks?.return();
	}
}
