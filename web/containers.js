// The runs of a chosen file: the image itself, or each file of the
// containers it comes in, each known by its first bytes and opened in turn,
// however deep. Of an image the page keeps only the first bytes that
// keldrim reads; a container's readers give its files, whose CRC-32 and
// size are checked here over all of their bytes.

import { breathe } from './breathe.js';
import { chunks_of, crc32 } from './bytes.js';
import { bunzip2, signature as bzip2 } from './bzip2.js';
import { gunzip, signature as gzip } from './gzip.js';
import { signature as lzip, unlzip } from './lzip.js';
import { inside, mac_metadata } from './names.js';
import { is_tar, untar } from './tar.js';
import { signature as xz, unxz } from './xz.js';
import { signature as zip, unzip } from './zip.js';
import { signature as zstd, unzstd } from './zstd.js';

// The kinds of file known by their first bytes: the containers that the
// page opens, and the formats that it only names. Each signature is written
// with escapes, so that the page holds no control character.
const signatures = [
	['zip', zip], ['gzip', gzip], ['xz', xz], ['zstd', zstd], ['lzip', lzip], ['bzip2', bzip2],
	['7z', /^7z\xbc\xaf'\x1c/], ['RAR', /^Rar!\x1a\x07(\0|\x01\0)/],
];

// The containers that the page opens, each with the reader of its files:
// an archive's gives each file it holds, a wrapper's, such as gzip's, the
// one file it holds, which adds no name of its own when it is a container
// too. A new format is a module of its own and a row here.
const archives = {
	zip: (got, ctx) => unzip(got.blob, ctx.grow),
	tar: (got, ctx) => untar(got.chunks || chunks_of(got.blob.stream()), ctx.grow),
};
const wrappers = { gzip: gunzip, xz: unxz, zstd: unzstd, lzip: unlzip, bzip2: bunzip2 };
const containers = [...Object.keys(archives), ...Object.keys(wrappers)];

const kind_of = (bytes) => {
	const start = String.fromCharCode(...bytes.subarray(0, 16));
	const known = signatures.find(([, signature]) => signature.test(start));
	return known ? known[0] : is_tar(bytes) ? 'tar' : null;
};

// Containers open inside containers to this depth; past it, and once a
// chosen file's containers have unpacked this many bytes, a file can't be
// read, so that a nested bomb ends soon.
const deepest = 4;
const work = 1 << 30;

// The content of a run that can't be read.
export const unreadable = Symbol('unreadable');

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

// Where the file path in the container at where is: its heading, its Save
// name and the path that keldrim is given.
const within = (where, path) => ({
	heading: where.heading + ': ' + path,
	download: where.download + ' ' + path.replace(/\//g, '_'),
	path,
});

// The run of a file that can't be read.
const refused = ({ heading, download, path }) => ({ heading, download, path, content: unreadable });

// The note of a file that is packed by a method that the page doesn't
// unpack, which names the method, so that the user knows what to unpack it
// with.
const packed = ({ heading, download, path }, method) =>
	({ heading, download, note: 'file ' + path + ' is packed with ' + method + ': unpack it first.' });

// The runs of one file, got as gather() gives it, at where, at depth
// within containers.
async function* open(got, where, depth, ctx) {
	if (!got.kind) return yield { heading: where.heading, download: where.download, path: where.path, content: got.kept };
	if (!containers.includes(got.kind)) return yield packed(where, got.kind);
	if (depth >= deepest) return yield refused(where);
	const inner = got.kind in wrappers ? unwrap(wrappers[got.kind], got, where, depth + 1, ctx)
		: files(archives[got.kind](got, ctx), where, depth + 1, ctx);
	let any = false;
	for await (const run of inner) {
		any = true;
		yield run;
	}
	if (!any) yield { heading: where.heading, download: where.download, note: 'archive ' + where.path + ' holds no file.' };
}

// The runs of the files of an archive at where, as its reader gives them:
// a file with no path stands for the archive itself; one whose path leads
// out can't be read; one with the name of its method in place of bytes is
// packed by a method that the page doesn't unpack; a Mac's metadata gives
// none, and one less run; and one with no bytes, or whose size or CRC-32 is
// not the one that the archive gives, can't be read.
async function* files(archive, where, depth, ctx) {
	for await (const file of archive) {
		if (file.path === undefined) {
			yield refused(where);
			continue;
		}
		const here = within(where, file.path);
		if (!inside(file.path)) {
			yield refused(here);
			continue;
		}
		if (file.method) {
			yield packed(here, file.method);
			continue;
		}
		const got = file.chunks && await gather(file.chunks, ctx, depth > 1).catch(() => null);
		if (got && mac_metadata(file.path, got.kept)) {
			ctx.grow(-1);
			continue;
		}
		if (got && (file.size === undefined || got.size === file.size) && (file.crc === undefined || got.crc === file.crc))
			yield* open(got, here, depth, ctx);
		else yield refused(here);
	}
}

// The runs of the one file that the wrapper at where holds, as its reader
// gives it. A tar is read as it unpacks, and is one container with the
// wrapper, of one depth; any other container adds no name of its own;
// anything else is gathered.
async function* unwrap(reader, got, where, depth, ctx) {
	const counted = depth > 1;
	const file = await reader(got.blob, where.path, (n) => !counted || (ctx.work -= n) >= 0);
	const here = within(where, file.path);
	if (!file.chunks) return yield refused(here);
	const head = [];
	try {
		for (let length = 0; length < 512; ) {
			const { done, value } = await file.chunks.next();
			if (done) break;
			head.push(value);
			length += value.length;
		}
	} catch {
		return yield refused(here);
	}
	const again = (async function* () {
		yield* head;
		yield* file.chunks;
	})();
	if (kind_of(new Uint8Array(await new Blob(head).arrayBuffer())) === 'tar')
		return yield* open({ kind: 'tar', chunks: again }, where, depth - 1, ctx);
	const inner = await gather(again, ctx, counted).catch(() => null);
	if (!inner) return yield refused(here);
	yield* open(inner, containers.includes(inner.kind) ? where : here, depth, ctx);
}

// The runs that one chosen file gives, in order: for each, the heading of
// its result, the name to save its output under, the path that keldrim is
// given, and the content there: the file's first keep bytes, all that
// keldrim can need, or unreadable, or null where nothing is; or, in place
// of a path, a note of the page's own. An image gives one run, under its
// path, by default its name. A file that has gone or changed since it was
// chosen can't be read, nor can a folder: it fails to be read as a stream,
// which is how a file's first bytes are read, not sliced: a slice asks the
// file's size, which costs more. A container gives a run for each file it
// holds, in its order; one named after it when it can't be read, and a
// note when it holds no file. A Mac's metadata gives none. Each file
// counts as one run until grow(n) says that it gives n more, or fewer.
export async function* runs(file, keep, grow, path = file.name) {
	const where = { heading: path, download: path.replace(/\//g, '_'), path };
	let first = null;
	try {
		const reader = file.stream().getReader(), head = new Uint8Array(Math.max(keep, 512));
		let size = 0;
		for (let step; size < head.length && !(step = await reader.read()).done; size += step.value.length)
			head.set(step.value.subarray(0, head.length - size), size);
		reader.cancel();
		first = head.subarray(0, size);
	} catch {}
	if (!first) return yield { ...where, content: null };
	if (mac_metadata(path, first)) {
		grow(-1);
		return;
	}
	const got = { kept: first.subarray(0, keep), kind: kind_of(first), blob: file };
	yield* open(got, where, 0, { keep, grow, work });
}
