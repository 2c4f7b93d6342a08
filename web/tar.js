// The page's readers of gzip and tar. A gzip stream is checked whole, each
// member's CRC-32 and size, before its bytes are read again for what they
// hold, so that no result comes from bytes that turn out to be damaged. A
// tar is read as it comes, header by header.

const latin1 = (bytes) => String.fromCharCode(...bytes);

// The header of the gzip member at at: where its deflated data begins and
// the name it stores, or null when it is no valid header.
async function gzip_header(read, at) {
	const h = await read(at, 1 << 17);
	const flags = h[3];
	if (h.length < 10 || kind_of(h) !== 'gzip') return null;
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
// another try, and a few of those make the member damaged, null. Each try
// counts against the chosen file's work when counted.
async function member_end(blob, read, body, ctx, counted) {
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
				if (counted && (ctx.work -= chunk.length) < 0) return null;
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

// The run of the file that the gzip stream blob holds, named by the name
// that its first header stores, or by blob's own name without .gz; or,
// when it holds a container, the runs of that container's files, named as
// if blob were it. Members follow one another as one stream.
async function* gunzip(blob, where, depth, ctx) {
	const read = parts_of(blob), counted = depth > 1;
	const first = await gzip_header(read, 0);
	const stored = first && first.name && first.name.split('/').pop();
	const name = stored && stored !== '.' && stored !== '..' ? stored
		: where.path.replace(/\.tgz$/i, '.tar').replace(/\.gz$/i, '');
	const here = within(where, name);
	const members = [];
	for (let header = first; ; ) {
		const end = header && await member_end(blob, read, header.body, ctx, counted);
		if (!end) return yield refused(here);
		members.push([header.body, end - 8]);
		if (end === blob.size) break;
		header = await gzip_header(read, end);
	}
	// A tar is read as it inflates; anything else is gathered.
	const stream = (async function* () {
		for (const member of members) yield* inflate(blob, member[0], member[1]);
	})();
	const head = [];
	try {
		for (let length = 0; length < 512; ) {
			const { done, value } = await stream.next();
			if (done) break;
			head.push(value);
			length += value.length;
		}
	} catch {
		return yield refused(here);
	}
	const again = (async function* () {
		yield* head;
		yield* stream;
	})();
	// A gzipped tar is one container, of one depth.
	if (kind_of(new Uint8Array(await new Blob(head).arrayBuffer())) === 'tar')
		return yield* open({ kind: 'tar', chunks: again }, where, depth - 1, ctx);
	const got = await gather(again, ctx, counted).catch(() => null);
	if (!got) return yield refused(here);
	yield* open(got, containers.includes(got.kind) ? where : here, depth, ctx);
}

// A tar header's number: octal text, or, with the high bit set, base 256.
const number = (field) => field[0] & 0x80
	? field.reduce((n, b, i) => n * 256 + (i ? b : b & 0x7f), 0)
	: parseInt(latin1(field).replace(/\0.*/s, '').trim() || '0', 8);

// Whether a tar header's checksum, the sum of its bytes with the checksum's
// own as blanks, is the one it stores.
const summed = (h) => h.reduce((sum, b, i) => sum + (i >= 148 && i < 156 ? 0x20 : b), 0) === number(h.subarray(148, 156));
const is_tar = (bytes) => bytes.length >= 512 && latin1(bytes.subarray(257, 262)) === 'ustar' && summed(bytes.subarray(0, 512));

// A text field of a tar header, up to its first NUL.
const text = (bytes) => {
	const nul = bytes.indexOf(0);
	return utf8_or(nul < 0 ? bytes : bytes.subarray(0, nul), latin1);
};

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

// The runs of the regular files of the tar whose bytes come as chunks, in
// order; folders give none. Links, devices and other special files can't be
// read. A header that is damaged or cut short gives a last run, for the
// archive, that can't be read.
async function* untar(chunks, where, depth, ctx) {
	let held = new Uint8Array(0), position = 0;
	// The next n bytes of the tar, fewer where it ends.
	async function* take(n) {
		while (n > 0) {
			if (!held.length) {
				const { done, value } = await chunks.next();
				if (done) return;
				held = value;
			}
			const piece = held.subarray(0, n);
			held = held.subarray(piece.length);
			n -= piece.length;
			position += piece.length;
			yield piece;
		}
	}
	async function read(n) {
		const bytes = new Uint8Array(n);
		let length = 0;
		for await (const piece of take(n)) bytes.set(piece, (length += piece.length) - piece.length);
		return bytes.subarray(0, length);
	}
	// Each run past the first is one more than the tar's own.
	let files = 0;
	const more = () => files++ && ctx.grow(1);
	try {
		for (let extended = {}; ; ) {
			await breathe();
			const h = await read(512);
			if (!h.length || h.every((b) => !b)) return;
			const type = latin1(h.subarray(156, 157));
			const size = extended.size === undefined ? number(h.subarray(124, 136)) : Number(extended.size);
			const end = position + Math.ceil(size / 512) * 512;
			const meta = 'xgLK'.includes(type);
			if (h.length < 512 || !summed(h) || (meta && size > part)) {
				more();
				return yield refused(where);
			}
			if (meta) {
				const data = await read(size);
				if (type === 'x') Object.assign(extended, pax(data));
				if (type === 'L') extended.path = text(data);
			} else {
				const ustar = latin1(h.subarray(257, 263)) === 'ustar\0' && text(h.subarray(345, 500));
				const path = extended.path ?? (ustar ? ustar + '/' : '') + text(h.subarray(0, 100));
				extended = {};
				if (type !== '5' && !path.endsWith('/') && !metadata(path)) {
					more();
					const got = '07\0'.includes(type) && inside(path) &&
						await gather(take(size), ctx, depth > 1).catch(() => null);
					const here = within(where, path);
					if (got && got.size === size) yield* open(got, here, depth, ctx);
					else yield refused(here);
				}
			}
			for (const rest = take(end - position); !(await rest.next()).done; );
			if (position < end) return;
		}
	} finally {
		chunks.return();
	}
}
