// The page's ZIP reader. It reads a chosen archive in parts, from its end:
// the end record (and the ZIP64 one), then the central directory, then each
// file's local header and data, which it inflates as a stream with the
// browser's own DecompressionStream. Of each file it keeps only the first
// bytes that keldrim reads; the CRC-32 and the size are checked over all.

// Whether bytes, a file's first bytes, begin a ZIP archive: a local header,
// or the end record of an archive with no entry at all. The signatures are
// numbers, so that the page holds no control character.
function is_zip(bytes) {
	const magic = bytes.length >= 4 && new DataView(bytes.buffer).getUint32(0, true);
	return magic === 0x04034b50 || magic === 0x06054b50;
}

// A name without the UTF-8 flag is in code page 437, whose first half is
// ASCII.
const cp437 = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\xa0';
const name_of = (bytes, utf8) => utf8 ? new TextDecoder().decode(bytes)
	: Array.from(bytes, (b) => b < 0x80 ? String.fromCharCode(b) : cp437[b - 0x80]).join('');

const crc_table = Int32Array.from({ length: 256 }, (_, n) => {
	for (let k = 0; k < 8; k++) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
	return n;
});

async function bytes_at(file, start, length) {
	return new DataView(await file.slice(start, start + length).arrayBuffer());
}

// The entries of the central directory of file, each as its path, its flags,
// method, CRC-32, sizes and the offset of its local header; or null when the
// directory can't be read: no end record, cut short, or on several disks.
async function directory(file) {
	const tail_start = Math.max(0, file.size - 22 - 0xffff);
	const tail = await bytes_at(file, tail_start, file.size - tail_start);
	let end = tail.byteLength - 22;
	while (end >= 0 && (tail.getUint32(end, true) !== 0x06054b50 ||
			end + 22 + tail.getUint16(end + 20, true) > tail.byteLength))
		end--;
	if (end < 0) return null;
	let disk = tail.getUint16(end + 4, true) | tail.getUint16(end + 6, true);
	let count = tail.getUint16(end + 10, true);
	let size = tail.getUint32(end + 12, true);
	let offset = tail.getUint32(end + 16, true);
	if (end >= 20 && tail.getUint32(end - 20, true) === 0x07064b50) {
		const at = Number(tail.getBigUint64(end - 12, true));
		const z = await bytes_at(file, at, 56);
		if (z.byteLength < 56 || z.getUint32(0, true) !== 0x06064b50) return null;
		disk = tail.getUint32(end - 16, true) | z.getUint32(16, true) | z.getUint32(20, true);
		count = Number(z.getBigUint64(32, true));
		size = Number(z.getBigUint64(40, true));
		offset = Number(z.getBigUint64(48, true));
	}
	if (disk) return null;

	const cd = await bytes_at(file, offset, size);
	const entries = [];
	for (let at = 0; entries.length < count; ) {
		if (at + 46 > cd.byteLength || cd.getUint32(at, true) !== 0x02014b50) return null;
		const name_length = cd.getUint16(at + 28, true);
		const extra_end = at + 46 + name_length + cd.getUint16(at + 30, true);
		const next = extra_end + cd.getUint16(at + 32, true);
		if (next > cd.byteLength) return null;
		const entry = {
			path: name_of(new Uint8Array(cd.buffer, at + 46, name_length), cd.getUint16(at + 8, true) & 0x800),
			flags: cd.getUint16(at + 8, true),
			method: cd.getUint16(at + 10, true),
			crc: cd.getUint32(at + 16, true),
			packed: cd.getUint32(at + 20, true),
			size: cd.getUint32(at + 24, true),
			offset: cd.getUint32(at + 42, true),
		};
		// The ZIP64 field holds, in this order, the values that are too
		// large for their 32 bits.
		for (let x = at + 46 + name_length; x + 4 <= extra_end; x += 4 + cd.getUint16(x + 2, true)) {
			if (cd.getUint16(x, true) !== 1) continue;
			let y = x + 4;
			for (const key of ['size', 'packed', 'offset'])
				if (entry[key] === 0xffffffff && y + 8 <= extra_end) {
					entry[key] = Number(cd.getBigUint64(y, true));
					y += 8;
				}
		}
		entries.push(entry);
		at = next;
	}
	return entries;
}

// The first keep bytes of entry's data, or null when they can't be read:
// encrypted, packed by a method other than stored or deflate, or not the
// size or CRC-32 that the directory gives. Data that is corrupt or cut
// short fails to inflate or to be read.
async function contents(file, entry, keep) {
	if (entry.flags & 1 || (entry.method !== 0 && entry.method !== 8) ||
	    (entry.method === 0 && entry.packed !== entry.size))
		return null;
	const local = await bytes_at(file, entry.offset, 30);
	if (local.byteLength < 30 || local.getUint32(0, true) !== 0x04034b50) return null;
	const start = entry.offset + 30 + local.getUint16(26, true) + local.getUint16(28, true);
	const packed = file.slice(start, start + entry.packed);
	if (packed.size !== entry.packed) return null;
	let stream = packed.stream();
	if (entry.method === 8) stream = stream.pipeThrough(new DecompressionStream('deflate-raw'));

	const kept = new Uint8Array(Math.min(keep, entry.size));
	let size = 0;
	let crc = ~0;
	for (const reader = stream.getReader(); ; ) {
		const { done, value } = await reader.read();
		if (done) break;
		if (size + value.length > entry.size) return null;
		if (size < kept.length) kept.set(value.subarray(0, kept.length - size), size);
		for (let i = 0; i < value.length; i++) crc = crc_table[(crc ^ value[i]) & 0xff] ^ (crc >>> 8);
		size += value.length;
	}
	return size === entry.size && (~crc >>> 0) === entry.crc ? kept : null;
}

// The files of the archive file, in the order of its central directory, each
// as its path and its first keep bytes, null for a file that can't be read.
// Folders are left out. Null when the directory itself can't be read.
async function unzip(file, keep) {
	const entries = await directory(file).catch(() => null);
	if (!entries) return null;
	const files = [];
	for (const entry of entries) {
		if (entry.path.endsWith('/')) continue;
		// A path that would lead out of the folder where the archive is
		// unpacked is refused.
		const inside = !entry.path.startsWith('/') && !entry.path.split('/').includes('..');
		files.push({ path: entry.path, bytes: inside ? await contents(file, entry, keep).catch(() => null) : null });
	}
	return files;
}

// The runs that one chosen file gives, in order: for each, the heading of
// its result, the name to save its output under, the path that keldrim is
// given, and the content there (see keldrim()); or, in place of a path, a
// note of the page's own that keldrim's banner heads. An image gives one
// run, under its own name, of its first keep bytes, all that keldrim can
// need. A file that has gone or changed since it was chosen can't be read,
// nor can a folder: a dropped one is known by its entry, and a chosen one
// fails to be read as a stream, which is how a file's first bytes are read,
// not sliced: a slice asks the file's size, which costs more. An archive gives a run for each file it holds, in the order of
// its directory; one named after the archive when its directory can't be
// read, and a note when it holds no file. Each file counts as one run until
// grow(n) says that it gives n more.
async function* runs(file, keep, grow) {
	let content = null;
	if (!file.folder) {
		try {
			const reader = file.stream().getReader(), kept = new Uint8Array(keep);
			let size = 0;
			for (let step; size < keep && !(step = await reader.read()).done; size += step.value.length)
				kept.set(step.value.subarray(0, keep - size), size);
			reader.cancel();
			content = kept.subarray(0, Math.min(size, keep));
		} catch {}
	}
	const alone = (content) => ({ heading: file.name, download: file.name, path: file.name, content });
	if (!content || !is_zip(content)) return yield alone(content);
	const files = await unzip(file, keep);
	if (!files) return yield alone(unreadable);
	if (!files.length)
		return yield { heading: file.name, download: file.name, note: 'archive ' + file.name + ' holds no file.' };
	grow(files.length - 1);
	for (const one of files)
		yield {
			heading: file.name + ': ' + one.path,
			download: (file.name + ' ' + one.path).replace(/\//g, '_'),
			path: one.path,
			content: one.bytes ?? unreadable,
		};
}
