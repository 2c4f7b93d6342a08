// The runs of a chosen file: the image itself, or each file of the
// containers it comes in, each known by its first bytes and opened in turn,
// however deep. Of an image the page keeps only the first bytes that
// keldrim reads; a container's readers give its files, whose CRC-32 and
// size are checked here over all of their bytes.

import { breathe } from './breathe.js';
import { chunks_of, crc32 } from './bytes.js';
import { too_large } from './codecs.js';
import { bunzip2, signature as bzip2 } from './bzip2.js';
import { gunzip, signature as gzip } from './gzip.js';
import { signature as lzip, unlzip } from './lzip.js';
import { cut, inside, mac_metadata } from './names.js';
import { signature as sevenzip, un7z } from './sevenzip.js';
import { is_tar, untar } from './tar.js';
import { signature as xz, unxz } from './xz.js';
import { signature as zip, unzip } from './zip.js';
import { signature as zstd, unzstd } from './zstd.js';

// The kinds of file known by their first bytes: the containers that the
// page opens, and the formats that it only names. Each signature is written
// with escapes, so that the page holds no control character.
const signatures = [
	['zip', zip], ['gzip', gzip], ['xz', xz], ['zstd', zstd], ['lzip', lzip], ['bzip2', bzip2],
	['7z', sevenzip], ['RAR', /^Rar!\x1a\x07(\0|\x01\0)/],
];

// The containers that the page opens, each with the reader of its files:
// an archive's gives each file it holds, a wrapper's, such as gzip's, the
// one file it holds, which adds no name of its own when it is a container
// too. A new format is a module of its own and a row here.
const archives = {
	zip: (got, ctx) => unzip(got.blob, ctx.grow),
	tar: (got, ctx) => untar(got.chunks || chunks_of(got.blob.stream()), ctx.grow),
	'7z': (got, ctx) => un7z(got.blob, ctx.grow),
};
const wrappers = { gzip: gunzip, xz: unxz, zstd: unzstd, lzip: unlzip, bzip2: bunzip2 };
const containers = [...Object.keys(archives), ...Object.keys(wrappers)];

const kind_of = (bytes) => {
	const start = String.fromCharCode(...bytes.subarray(0, 16));
	const known = signatures.find(([, signature]) => signature.test(start));
	return known ? known[0] : is_tar(bytes) ? 'tar' : null;
};

// Containers open inside containers to this depth; past it, a file can't be
// read. Nor can one once the containers inside a chosen file have unpacked
// more than its work: 1 GiB, and 64 times the chosen file's own size. A
// bomb's mark is that it unpacks to far more than its size, a thousandfold
// and again, which real files don't: a bomb ends soon, and a large set is
// read whole.
const deepest = 4;
const work = (size) => 2 ** 30 + 64 * size;

// The content of a run that can't be read.
export const unreadable = Symbol('unreadable');

// What one file, whose bytes come as chunks, holds: its first bytes, which
// are all that keldrim reads or a signature needs, and its kind; for a
// container, all of it, as a Blob; its size and CRC-32. Its bytes count
// against the chosen file's work, from the first once its kind is known,
// when it is a container in a container, or when it is counted, as
// everything within one is; past the work, the file can't be read. A
// gzip's bytes within one count twice, as they unpack once to be checked
// and once to be read.
async function gather(chunks, ctx, counted) {
	const first = new Uint8Array(Math.max(ctx.keep, 512));
	let size = 0, crc = 0, kind, parts = [], blob = null, owed = 0;
	const count = (n) => {
		owed += n;
		if (kind === undefined) return;
		if ((counted || containers.includes(kind)) && (ctx.work -= owed) < 0) throw ctx;
		owed = 0;
	};
	for await (const chunk of chunks) {
		if (size < first.length) first.set(chunk.subarray(0, first.length - size), size);
		size += chunk.length;
		crc = crc32(chunk, crc);
		if (kind === undefined && size >= first.length) kind = kind_of(first);
		if (containers.includes(kind) || kind === undefined) parts.push(chunk);
		else parts = [];
		count(chunk.length);
		if (ctx.stale()) throw ctx;
		if (parts.length > 256) {
			blob = new Blob(blob ? [blob, ...parts] : parts);
			parts = [];
		}
		await breathe();
	}
	const kept = first.subarray(0, Math.min(size, ctx.keep));
	if (kind === undefined) kind = kind_of(first.subarray(0, size));
	count(0);
	return { kept, kind, size, crc, blob: containers.includes(kind) ? new Blob(blob ? [blob, ...parts] : parts) : null };
}

// Where the file path in the container at where is: its heading, its Save
// name, in which a slash or a control character, such as a line end, is
// "_", and the path that keldrim is given, each with the path cut short
// when it is too long for keldrim, and whether it is whole.
const within = (where, path) => {
	const shown = cut(path) ?? path;
	return {
		heading: where.heading + ': ' + shown,
		download: where.download + ' ' + shown.replace(/[/\p{Cc}]/gu, '_'),
		path: shown,
		whole: shown === path,
	};
};

// A note of the page's own in place of the run of the file at where; and
// the one for a file packed with what the page can't unpack.
const note = (where, text) => ({ heading: where.heading, download: where.download, note: text });
const packed = (where, method) =>
	note(where, 'file ' + where.path + ' is packed with ' + method + ': unpack it first.');

// The run of a file that can't be read.
const refused = ({ heading, download, path }) => ({ heading, download, path, content: unreadable });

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
	if (!any) yield note(where, 'archive ' + where.path + ' holds no file.');
}

// The runs of the files of an archive at where, as its reader gives them:
// a file with no path stands for the archive itself; one whose path leads
// out can't be read; one with the name of its method in place of bytes is
// packed by a method that the page doesn't unpack, as is one whose bytes
// need a larger dictionary than the page allows; a Mac's metadata gives
// none, and one less run; and one with no bytes, or whose size or CRC-32 is
// not the one that the archive gives, can't be read.
async function* files(archive, where, depth, ctx) {
	for await (const file of archive) {
		if (file.path === undefined) {
			yield refused(where);
			continue;
		}
		const here = within(where, file.path);
		if (!inside(file.path) || !here.whole) {
			yield refused(here);
			continue;
		}
		if (file.method) {
			yield packed(here, file.method);
			continue;
		}
		const got = file.chunks && await gather(file.chunks, ctx, depth > 1).catch((e) => e === too_large ? e : null);
		if (got === too_large) {
			yield packed(here, got);
			continue;
		}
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
// gives it, which names it from got's name, where a wrapper gave it one,
// else from where's path, or a note where it names the file's method. A
// tar is read as it unpacks, and is one container with the wrapper, of one
// depth; any other container adds no name of its own, but a wrapper in it
// names its file from this one's; anything else is gathered.
async function* unwrap(reader, got, where, depth, ctx) {
	const counted = depth > 1;
	const file = await reader(got.blob, got.name || where.path, (n) => !ctx.stale() && (!counted || (ctx.work -= n) >= 0));
	const here = within(where, file.path);
	if (!file.chunks) return yield file.method && here.whole ? packed(here, file.method) : refused(here);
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
	const container = inner && containers.includes(inner.kind);
	if (!inner || !(container || here.whole)) return yield refused(here);
	if (!container) return yield* open(inner, here, depth, ctx);
	yield* open({ ...inner, name: file.path }, where, depth, ctx);
}

// The runs that one chosen file gives, in order: for each, the heading of
// its result, the name to save its output under, the path that keldrim is
// given, and the content there: the file's first keep bytes, all that
// keldrim can need, or unreadable, or null where nothing is; or, in place
// of a path, a note of the page's own. An image gives one run, under its
// path, by default its name. A file that has gone or changed since it was
// chosen can't be read, nor can a folder: it fails to be read as a stream,
// which is how a file's first bytes are read, not sliced: a slice asks the
// file's size, which costs more; an image's size is never asked, a
// container's is, for its work. A container gives a run for each file it
// holds, in its order; one named after it when it can't be read, and a note
// when it holds no file. A Mac's metadata gives none. Each file counts as
// one run until grow(n) says that it gives n more, or fewer. Once stale()
// says that the runs are no longer wanted, the file being read can't be
// read, and no more is read.
export async function* runs(file, keep, grow, stale = () => false, path = file.name) {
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
	yield* open(got, where, 0, { keep, grow, work: work(got.kind ? file.size : 0), stale });
}
