// The page's readers of containers. A chosen or dropped file, or a file in a
// container, is one of: a ZIP archive, read in parts from its end (the end
// record, the ZIP64 one, the central directory), then its files in large
// parts; gzip or tar (tar.js); a format that the page names and can't open;
// or an image. Inflating is the browser's own DecompressionStream. Of an
// image the page keeps only the first bytes that keldrim reads; the CRC-32
// and the size are checked over all.

// The kinds of container, known by their first bytes, and the formats that
// the page only names. Each signature is written with escapes, so that the
// page holds no control character. gzip's needs deflate and flags with no
// reserved bit set.
const signatures = [
	['zip', /^PK(\x03\x04|\x05\x06)/], ['gzip', /^\x1f\x8b\x08[\0-\x1f]/],
	['7z', /^7z\xbc\xaf'\x1c/], ['xz', /^\xfd7zXZ\0/], ['bzip2', /^BZh[1-9](1AY&SY|\x17rE8P\x90)/],
	['zstd', /^\(\xb5\/\xfd/], ['lzip', /^LZIP\x01/], ['RAR', /^Rar!\x1a\x07(\0|\x01\0)/],
];
const containers = ['zip', 'gzip', 'tar'];
const kind_of = (bytes) => {
	const start = String.fromCharCode(...bytes.subarray(0, 16));
	const known = signatures.find(([, signature]) => signature.test(start));
	return known ? known[0] : is_tar(bytes) ? 'tar' : null;
};

// Containers open inside containers to this depth; past it, and once a
// chosen file's containers have inflated this many bytes, a file can't be
// read, so that a nested bomb ends soon.
const deepest = 4;
const work = 1 << 30;

// A name without the UTF-8 flag is in code page 437, whose first half is
// ASCII.
const cp437 = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\xa0';
const utf8_only = new TextDecoder('utf-8', { fatal: true });
// bytes as UTF-8 where they are valid UTF-8, else as other, a decoding.
const utf8_or = (bytes, other) => {
	try {
		return utf8_only.decode(bytes);
	} catch {
		return other(bytes);
	}
};
const as_cp437 = (bytes) => Array.from(bytes, (b) => b < 0x80 ? String.fromCharCode(b) : cp437[b - 0x80]).join('');

// CRC-32, eight bytes at a time, by the eight tables that follow the first.
const crc_table = new Int32Array(8 * 256);
for (let n = 0; n < 8 * 256; n++) {
	let c = n < 256 ? n : crc_table[n - 256];
	if (n < 256) for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
	else c = crc_table[c & 0xff] ^ (c >>> 8);
	crc_table[n] = c;
}
function crc32(bytes, crc = 0) {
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

async function bytes_at(blob, start, length) {
	return new DataView(await blob.slice(start, start + length).arrayBuffer());
}

// A reader of blob's bytes at any offset, which reads a large part at once,
// so that an archive's many small headers cost few reads. What it gives is
// short where blob ends.
const part = 1 << 20;
function parts_of(blob) {
	let start = 0, held = new Uint8Array(0);
	return async (at, length) => {
		if (at < start || at + length > start + held.length)
			held = new Uint8Array(await blob.slice(start = at, at + Math.max(length, part)).arrayBuffer());
		return held.subarray(at - start, at - start + length);
	};
}

// The chunks of a stream, as they come; the stream is cancelled when they
// are no longer wanted.
async function* chunks_of(stream) {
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

// The entries of the central directory of blob, each as its path, its
// flags, method, CRC-32, sizes, the offset of its local header and the
// least offset past that of another entry or of the directory; or null
// when the directory can't be read: no end record, cut short, or on several
// disks.
async function directory(blob) {
	const tail_start = Math.max(0, blob.size - 22 - 0xffff);
	const tail = await bytes_at(blob, tail_start, blob.size - tail_start);
	let end = tail.byteLength - 22;
	while (end >= 0 && (tail.getUint32(end, true) !== 0x06054b50 ||
			end + 22 + tail.getUint16(end + 20, true) > tail.byteLength))
		end--;
	if (end < 0) return null;
	let disk = tail.getUint16(end + 4, true) | tail.getUint16(end + 6, true);
	let count = tail.getUint16(end + 10, true);
	let size = tail.getUint32(end + 12, true);
	let offset = tail.getUint32(end + 16, true);
	// A locator with no ZIP64 record where it points is taken for bytes of a
	// comment, as Python's zipfile takes it.
	const z = end >= 20 && tail.getUint32(end - 20, true) === 0x07064b50 &&
		await bytes_at(blob, Number(tail.getBigUint64(end - 12, true)), 56);
	if (z && z.byteLength === 56 && z.getUint32(0, true) === 0x06064b50) {
		disk = tail.getUint32(end - 16, true) | z.getUint32(16, true) | z.getUint32(20, true);
		count = Number(z.getBigUint64(32, true));
		size = Number(z.getBigUint64(40, true));
		offset = Number(z.getBigUint64(48, true));
	}
	if (disk) return null;

	const cd = await bytes_at(blob, offset, size);
	const entries = [];
	for (let at = 0; entries.length < count; ) {
		if (at + 46 > cd.byteLength || cd.getUint32(at, true) !== 0x02014b50) return null;
		const name_length = cd.getUint16(at + 28, true);
		const extra_end = at + 46 + name_length + cd.getUint16(at + 30, true);
		const next = extra_end + cd.getUint16(at + 32, true);
		if (next > cd.byteLength) return null;
		const name = new Uint8Array(cd.buffer, at + 46, name_length);
		const flags = cd.getUint16(at + 8, true);
		// A name without the UTF-8 flag is CP437's, but for one made on Unix
		// (host 3), as UTF-8 where it is valid, and one that a Unicode Path
		// field gives with the CRC-32 of the name it stands for.
		let path = flags & 0x800 ? new TextDecoder().decode(name)
			: cd.getUint8(at + 5) === 3 ? utf8_or(name, as_cp437) : as_cp437(name);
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
			if (tag === 0x7075 && !(flags & 0x800) && field_end >= x + 9 && cd.getUint8(x + 4) === 1 &&
			    cd.getUint32(x + 5, true) === crc32(name))
				path = new TextDecoder().decode(new Uint8Array(cd.buffer, x + 9, field_end - x - 9));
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
		entry.path = path;
		entries.push(entry);
		at = next;
		await breathe();
	}
	// Each entry's data must end before the next local header and the
	// directory: an entry that shares its header with another, or whose data
	// runs into another's, can't be read, as unzip refuses such a bomb.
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
	return entries;
}

// The bytes of entry's data as they inflate, or an error when they can't be
// read: encrypted, packed by a method other than stored or deflate, or
// running past its limit. Small data comes from the archive's parts.
async function* inflated(blob, read, entry) {
	if (entry.flags & 1 || (entry.method !== 0 && entry.method !== 8) ||
	    (entry.method === 0 && entry.packed !== entry.size))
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
	yield* chunks_of(entry.method === 8 ? inflating(stream) : stream);
}

// The stream of deflated bytes stream, inflated. They go in 1 KiB at a
// time: the browser inflates each part in one go, and a small part of a
// bomb inflates to a thousand times its size.
const inflating = (stream) => stream.pipeThrough(new TransformStream({
	transform: (chunk, parts) => {
		for (let i = 0; i < chunk.length; i += 1 << 10) parts.enqueue(chunk.subarray(i, i + (1 << 10)));
	},
})).pipeThrough(new DecompressionStream('deflate-raw'));

// What one file, whose bytes come as chunks, holds: its first bytes, which
// are all that keldrim reads or a signature needs, and its kind; for a
// container, all of it, as a Blob; its size and CRC-32. Bytes that a
// container holds, or that come from within a container in a container,
// count against the chosen file's work; past it, the file can't be read.
async function gather(chunks, ctx, counted) {
	const first = new Uint8Array(Math.max(ctx.keep, 512));
	let size = 0, crc = 0, kind, parts = [], blob = null;
	for await (const chunk of chunks) {
		if (size < first.length) first.set(chunk.subarray(0, first.length - size), size);
		size += chunk.length;
		crc = crc32(chunk, crc);
		if (kind === undefined && size >= first.length) kind = kind_of(first);
		const container = containers.includes(kind);
		if (container || kind === undefined) parts.push(chunk);
		else parts = [];
		if ((counted || container) && (ctx.work -= chunk.length) < 0) throw ctx;
		if (parts.length > 256) {
			blob = new Blob(blob ? [blob, ...parts] : parts);
			parts = [];
		}
		await breathe();
	}
	const kept = first.subarray(0, Math.min(size, ctx.keep));
	if (kind === undefined) kind = kind_of(first.subarray(0, size));
	return { kept, kind, size, crc, blob: containers.includes(kind) ? new Blob(blob ? [blob, ...parts] : parts) : null };
}

// The runs of one file, got as gather() gives it, named by where, its
// heading, its Save name and the path that keldrim is given; at depth
// within containers.
async function* open(got, where, depth, ctx) {
	if (!got.kind) return yield { heading: where.heading, download: where.download, path: where.path, content: got.kept };
	const note = (text) => ({ heading: where.heading, download: where.download, note: text });
	if (!containers.includes(got.kind)) return yield note('file ' + where.path + ' is packed with ' + got.kind + ': unpack it first.');
	if (depth >= deepest) return yield refused(where);
	const inner = got.kind === 'zip' ? unzip(got.blob, where, depth + 1, ctx)
		: got.kind === 'gzip' ? gunzip(got.blob, where, depth + 1, ctx)
		: untar(got.chunks || chunks_of(got.blob.stream()), where, depth + 1, ctx);
	let any = false;
	for await (const run of inner) {
		any = true;
		yield run;
	}
	if (!any) yield note('archive ' + where.path + ' holds no file.');
}

// Where the file path in the container at where is.
const within = (where, path) => ({
	heading: where.heading + ': ' + path,
	download: where.download + ' ' + path.replace(/\//g, '_'),
	path,
});

// The run of a file that can't be read.
const refused = ({ heading, download, path }) => ({ heading, download, path, content: unreadable });

// A path that would lead out of the folder where the archive is unpacked is
// refused; a Mac's metadata, under __MACOSX/, is no file of the archive.
const inside = (path) => !path.startsWith('/') && !path.split('/').includes('..');
const metadata = (path) => path.startsWith('__MACOSX/');

// The runs of the files of the ZIP archive blob, in the order of its
// directory; one for the archive when its directory can't be read.
async function* unzip(blob, where, depth, ctx) {
	const entries = await directory(blob).catch(() => null);
	if (!entries) return yield refused(where);
	const files = entries.filter((e) => !e.path.endsWith('/') && !metadata(e.path));
	if (files.length) ctx.grow(files.length - 1);
	const read = parts_of(blob);
	for (const entry of files) {
		await breathe();
		const got = inside(entry.path) &&
			await gather(inflated(blob, read, entry), ctx, depth > 1).catch(() => null);
		const here = within(where, entry.path);
		if (got && got.size === entry.size && got.crc === entry.crc) yield* open(got, here, depth, ctx);
		else yield refused(here);
	}
}

// The runs that one chosen file gives, in order: for each, the heading of
// its result, the name to save its output under, the path that keldrim is
// given, and the content there (see keldrim()); or, in place of a path, a
// note of the page's own that keldrim's banner heads. An image gives one
// run, under its own name, of its first keep bytes, all that keldrim can
// need. A file that has gone or changed since it was chosen can't be read,
// nor can a folder: a dropped one is known by its entry, and a chosen one
// fails to be read as a stream, which is how a file's first bytes are read,
// not sliced: a slice asks the file's size, which costs more. A container
// gives a run for each file it holds, in its order; one named after it when
// it can't be read, and a note when it holds no file. Each file counts as
// one run until grow(n) says that it gives n more.
async function* runs(file, keep, grow) {
	const where = { heading: file.name, download: file.name, path: file.name };
	let first = null;
	if (!file.folder) {
		try {
			const reader = file.stream().getReader(), head = new Uint8Array(Math.max(keep, 512));
			let size = 0;
			for (let step; size < head.length && !(step = await reader.read()).done; size += step.value.length)
				head.set(step.value.subarray(0, head.length - size), size);
			reader.cancel();
			first = head.subarray(0, size);
		} catch {}
	}
	if (!first) return yield { heading: file.name, download: file.name, path: file.name, content: null };
	const got = { kept: first.subarray(0, keep), kind: kind_of(first), blob: file };
	yield* open(got, where, 0, { keep, grow, work });
}
