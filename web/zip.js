// ZIP: the archive's directory is read in parts from its end (the end
// record, the ZIP64 one, the central entries), then each file's data in
// large parts, as it inflates. Its files' CRC-32s and sizes are checked by
// whoever reads them.

import { breathe } from './breathe.js';
import { bytes_at, chunks_of, crc32, part, parts_of } from './bytes.js';
import { decode, raw } from './codecs.js';
import { inflating } from './deflate.js';
import { as_cp437, as_japanese, metadata, utf8_or } from './names.js';

export const signature = /^PK(\x03\x04|\x05\x06)/;

// Where the central directory is: its entry count, size and offset, and
// whether the archive spans several disks; or null without an end record.
async function end_record(blob) {
	const tail_start = Math.max(0, blob.size - 22 - 0xffff);
	const tail = await bytes_at(blob, tail_start, blob.size - tail_start);
	let end = tail.byteLength - 22;
	while (end >= 0 && (tail.getUint32(end, true) !== 0x06054b50 ||
			end + 22 + tail.getUint16(end + 20, true) > tail.byteLength))
		end--;
	if (end < 0) return null;
	// A locator with no ZIP64 record where it points is taken for bytes of a
	// comment, as Python's zipfile takes it.
	const z = end >= 20 && tail.getUint32(end - 20, true) === 0x07064b50 &&
		await bytes_at(blob, Number(tail.getBigUint64(end - 12, true)), 56);
	if (z && z.byteLength === 56 && z.getUint32(0, true) === 0x06064b50)
		return {
			disks: tail.getUint32(end - 16, true) | z.getUint32(16, true) | z.getUint32(20, true),
			count: Number(z.getBigUint64(32, true)),
			size: Number(z.getBigUint64(40, true)),
			offset: Number(z.getBigUint64(48, true)),
		};
	return {
		disks: tail.getUint16(end + 4, true) | tail.getUint16(end + 6, true),
		count: tail.getUint16(end + 10, true),
		size: tail.getUint32(end + 12, true),
		offset: tail.getUint32(end + 16, true),
	};
}

// The systems, as an entry's "version made by" numbers them, that name
// files in the code page of MS-DOS or Windows: FAT (0), NTFS as PKZIP
// numbers it (10) and as Info-ZIP and 7-Zip do (11), and VFAT (14).
const windows = [0, 10, 11, 14];

// The count entries of the central directory cd, each as its path, its
// flags, method, CRC-32, sizes and the offset of its local header; or null
// when cd is cut short. A name is UTF-8 when the UTF-8 flag says so; else
// the one that a Unicode Path field gives with the CRC-32 of the name it
// stands for; else UTF-8 where it is valid, from whatever system; else
// CP437's, and an entry from MS-DOS or Windows keeps its bytes, as its
// archive's names may turn out to be Japanese.
async function central_entries(cd, count) {
	const entries = [];
	for (let at = 0; entries.length < count; ) {
		if (at + 46 > cd.byteLength || cd.getUint32(at, true) !== 0x02014b50) return null;
		const name_length = cd.getUint16(at + 28, true);
		const extra_end = at + 46 + name_length + cd.getUint16(at + 30, true);
		const next = extra_end + cd.getUint16(at + 32, true);
		if (next > cd.byteLength) return null;
		const name = new Uint8Array(cd.buffer, at + 46, name_length);
		const flags = cd.getUint16(at + 8, true);
		let unicode;
		const entry = {
			flags,
			method: cd.getUint16(at + 10, true),
			crc: cd.getUint32(at + 16, true),
			packed: cd.getUint32(at + 20, true),
			size: cd.getUint32(at + 24, true),
			offset: cd.getUint32(at + 42, true),
		};
		for (let x = at + 46 + name_length; x + 4 <= extra_end; x += 4 + cd.getUint16(x + 2, true)) {
			const tag = cd.getUint16(x, true), field_end = Math.min(x + 4 + cd.getUint16(x + 2, true), extra_end);
			if (tag === 0x7075 && field_end >= x + 9 && cd.getUint8(x + 4) === 1 && cd.getUint32(x + 5, true) === crc32(name))
				unicode = new TextDecoder().decode(new Uint8Array(cd.buffer, x + 9, field_end - x - 9));
			if (tag !== 1) continue;
			// The ZIP64 field holds, in this order, the values that are too
			// large for their 32 bits.
			let y = x + 4;
			for (const key of ['size', 'packed', 'offset'])
				if (entry[key] === 0xffffffff && y + 8 <= extra_end) {
					entry[key] = Number(cd.getBigUint64(y, true));
					y += 8;
				}
		}
		const text = flags & 0x800 ? new TextDecoder().decode(name) : unicode ?? utf8_or(name, () => undefined);
		entry.path = text ?? as_cp437(name);
		if (text === undefined && windows.includes(cd.getUint8(at + 5))) entry.code_page = name;
		entries.push(entry);
		at = next;
		await breathe();
	}
	return entries;
}

// Sets each entry's limit, where its data must end: before the next local
// header and before the directory, at offset. An entry that shares its header
// with another, or whose data runs into another's, can't be read, as unzip
// refuses such a bomb.
async function bound(entries, offset) {
	await breathe();
	// Float64Array.from's own mapping costs several times as much.
	const starts = new Float64Array(entries.map((e) => e.offset)).sort();
	for (const entry of entries) {
		let low = 0, high = starts.length;
		while (low < high) {
			const mid = (low + high) >>> 1;
			if (starts[mid] <= entry.offset) low = mid + 1;
			else high = mid;
		}
		entry.limit = starts[low - 2] === entry.offset ? 0 : Math.min(starts[low] ?? Infinity, offset);
		await breathe();
	}
}

// The entries of blob's central directory, bounded and named, those from
// MS-DOS or Windows in Shift-JIS where their names read as Japanese
// together; or null when it can't be read: no end record, cut short, or on
// several disks.
async function directory(blob) {
	const end = await end_record(blob);
	if (!end || end.disks) return null;
	const entries = await central_entries(await bytes_at(blob, end.offset, end.size), end.count);
	if (!entries) return null;
	await bound(entries, end.offset);
	const windows_names = entries.filter((e) => e.code_page);
	const japanese = await as_japanese(windows_names.map((e) => e.code_page));
	if (japanese) windows_names.forEach((e, i) => (e.path = japanese[i]));
	return entries;
}

// LZMA as ZIP stores it: the version of the LZMA SDK that packed it (2
// bytes), the length of the properties (2 bytes), the properties and the
// data. The data may end with an end marker, but the entry's size bounds
// them either way.
async function* unlzma(chunks, entry) {
	const source = chunks[Symbol.asyncIterator]();
	let head = new Uint8Array(0);
	while (head.length < 4 || head.length < 4 + (head[2] | head[3] << 8)) {
		const step = await source.next();
		if (step.done) throw entry;
		head = new Uint8Array(await new Blob([head, step.value]).arrayBuffer());
	}
	const at = 4 + (head[2] | head[3] << 8);
	const data = (async function* () {
		yield head.subarray(at);
		yield* source;
	})();
	yield* raw([['lzma', head.subarray(4, at)]], data, entry.size);
}

// How the page unpacks each method that it knows, by number: the chunks of
// an entry's data, unpacked, from the stream of its packed bytes.
const unpackers = {
	0: chunks_of,
	8: (stream) => chunks_of(inflating(stream)),
	12: (stream) => decode('bzip2', chunks_of(stream)),
	14: (stream, entry) => unlzma(chunks_of(stream), entry),
	93: (stream) => decode('zstd', chunks_of(stream)),
	95: (stream) => decode('xz', chunks_of(stream)),
};

// The names of the methods that the page doesn't unpack, by number, as the
// programs that pack them name them; a method that none names is named by
// its number. AES, 99, is encryption, which can't be read.
const names = {
	1: 'Shrink', 2: 'Reduce', 3: 'Reduce', 4: 'Reduce', 5: 'Reduce', 6: 'Implode', 7: 'Tokenize',
	9: 'Deflate64', 18: 'IBM TERSE', 19: 'IBM LZ77', 96: 'JPEG', 97: 'WavPack', 98: 'PPMd',
};
const method_name = (entry) => !(entry.flags & 1) && !(entry.method in unpackers) && entry.method !== 99 &&
	(names[entry.method] ?? 'method ' + entry.method);

// The bytes of entry's data as they unpack, or an error when they can't be
// read: encrypted, packed by a method that the page doesn't unpack, or
// running past its limit. Small data comes from the archive's parts.
async function* unpacked(blob, read, entry) {
	if (entry.flags & 1 || !(entry.method in unpackers) || (entry.method === 0 && entry.packed !== entry.size))
		throw entry;
	const local = new DataView((await read(entry.offset, 30)).slice().buffer);
	if (local.byteLength < 30 || local.getUint32(0, true) !== 0x04034b50) throw entry;
	const start = entry.offset + 30 + local.getUint16(26, true) + local.getUint16(28, true);
	if (start + entry.packed > entry.limit) throw entry;
	const small = entry.packed <= part;
	const data = small ? await read(start, entry.packed) : blob.slice(start, start + entry.packed);
	const length = small ? data.length : data.size;
	if (length !== entry.packed) throw entry;
	if (entry.method === 0 && small) return yield data;
	// A Blob costs more to make than a stream of the bytes at hand.
	const stream = small ? new ReadableStream({ start: (out) => out.enqueue(data) || out.close() }) : data.stream();
	yield* unpackers[entry.method](stream, entry);
}

// The files of the ZIP archive blob, in the order of its directory, each
// with its path, its bytes as they come, its size and its CRC-32, or with
// the name of its method in place of them when the page doesn't unpack it;
// folders and a Mac's metadata give none. One file with no path and no
// bytes stands for the archive when its directory can't be read. Each file
// past the first grows the count of runs.
export async function* unzip(blob, grow) {
	const entries = await directory(blob).catch(() => null);
	if (!entries) return yield { chunks: null };
	const files = entries.filter((e) => !e.path.endsWith('/') && !metadata(e.path));
	if (files.length) grow(files.length - 1);
	const read = parts_of(blob);
	for (const entry of files) {
		await breathe();
		const method = method_name(entry);
		yield method ? { path: entry.path, method }
			: { path: entry.path, chunks: unpacked(blob, read, entry), size: entry.size, crc: entry.crc };
	}
}
