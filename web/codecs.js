// The decoders of the formats that the page unpacks besides Deflate: xz,
// zstd and raw chains of LZMA and its filters, by liblzma and zstd built as
// one WebAssembly module, and bzip2, by seek-bzip. Each stream gets an
// instance of its own, dropped when the stream ends, so that the memory that
// it took, as much as its dictionary needs, goes back.

import { breathe } from './breathe.js';
import Bunzip from 'seek-bzip';
import packed from 'keldrim-codecs';

// Readers refuse a dictionary larger than this, which is as much as the
// WebAssembly's memory may grow to hold.
export const largest_dictionary = 256 * 1024 * 1024;

// The WebAssembly, inflated and compiled when a file first needs it.
let compiled;
const codecs = () => (compiled ||= new Response(new Blob([Uint8Array.from(atob(packed), (c) => c.charCodeAt(0))])
	.stream().pipeThrough(new DecompressionStream('deflate-raw'))).arrayBuffer().then(WebAssembly.compile));

// What code() says of a stream, as the glue numbers it.
const more = 1, ended = 2;

// The IDs of the filters of a raw chain, as liblzma knows them, each split
// in two 32-bit halves.
const filters = {
	lzma: [0x40000000, 1], lzma2: [0, 0x21], x86: [0, 4], powerpc: [0, 5], ia64: [0, 6],
	arm: [0, 7], armthumb: [0, 8], sparc: [0, 9], delta: [0, 3],
};

// The bytes that chunks decode to, by a fresh instance that start(exports)
// makes ready, in copies of at most 1 MiB: at most size of them, when it is
// given, and then no more is read. It throws where the data are damaged or
// cut short, and where the decoder ends before size. What it returns is the
// bytes given past the stream's end, where the decoder ends by itself.
async function* decoded(start, chunks, size = Infinity) {
	const wasm = (await WebAssembly.instantiate(await codecs(), { env: { emscripten_notify_memory_growth() {} } })).exports;
	wasm._initialize();
	if (!start(wasm)) throw new Error('the decoder refuses its options');
	const damaged = () => new Error('damaged or cut short');
	const source = chunks[Symbol.asyncIterator](), room = wasm.input_size();
	let held = new Uint8Array(0), done = false, left = size;
	// Reads on until some bytes are held or the chunks end.
	const fill = async () => {
		while (!held.length && !done) {
			const step = await source.next();
			done = step.done;
			if (!done) held = step.value;
		}
	};
	for (await fill(); ; ) {
		const piece = held.subarray(0, room);
		held = held.subarray(piece.length);
		await fill();
		new Uint8Array(wasm.memory.buffer, wasm.input(), piece.length).set(piece);
		wasm.give(piece.length);
		let status;
		do {
			status = wasm.code(done && !held.length);
			const length = Math.min(wasm.produced(), left);
			if (length) yield new Uint8Array(wasm.memory.buffer, wasm.output(), length).slice();
			if (!(left -= length)) return [];
			// Data with no end marker end where the size says, though the
			// decoder, which doesn't know it, wants more.
			if (status < 0) throw damaged();
			await breathe();
		} while (status === more);
		if (status === ended) {
			if (size !== Infinity) throw damaged();
			return [piece.subarray(piece.length - wasm.left()), held];
		}
	}
}

// bzip2 streams, as seek-bzip decodes them: a block at a time, as it reads
// and writes a byte at a time, in one go, so the page breathes between
// blocks, and holds the bytes of the next block, as many as one can take,
// before each. What a block decodes to, up to 45 MiB, is held until it is
// whole. Concatenated streams are read on; anything else past a stream is
// damage.
async function* bunzip(chunks) {
	const source = chunks[Symbol.asyncIterator](), queue = [];
	let held = 0, done = false, at = 0;
	const fill = async () => {
		while (held < 4 << 20 && !done) {
			const step = await source.next();
			done = step.done;
			if (!done) queue.push(step.value), (held += step.value.length);
		}
	};
	const input = new Bunzip.Stream();
	input.readByte = () => {
		while (queue.length && at === queue[0].length) queue.shift(), (at = 0);
		if (!queue.length) throw new Error('cut short');
		held--;
		return queue[0][at++];
	};
	const eof = () => done && !held;
	let parts = [], part = new Uint8Array(1 << 20), length = 0;
	const output = new Bunzip.Stream();
	output.writeByte = (byte) => {
		part[length++] = byte;
		if (length === part.length) parts.push(part), (part = new Uint8Array(1 << 20)), (length = 0);
	};
	await fill();
	// The loop of seek-bzip's own decode(), with a pause between blocks.
	for (let stream = new Bunzip(input, output); ; ) {
		if (stream._init_block()) stream._read_bunzip();
		else {
			if (stream.reader.read(32) >>> 0 !== stream.streamCRC) throw new Error('damaged');
			await fill();
			if (eof()) break;
			stream._start_bunzip(input, output);
		}
		yield* parts;
		parts = [];
		await breathe();
		await fill();
	}
	if (length) yield part.slice(0, length);
}

// The bytes that chunks (an async iterable of Uint8Array) decode to, as they
// come, each a fresh copy of at most 1 MiB: of xz streams, where every
// check is verified, of zstd frames, with their content checksums, or of
// bzip2 streams, with their block and stream CRCs; concatenated ones, and
// xz's padding and zstd's skippable frames, are read on. It throws where
// the data are damaged, cut short, or fail their own check.
export function decode(format, chunks) {
	if (format === 'bzip2') return bunzip(chunks);
	return decoded(format === 'xz' ? (wasm) => wasm.start_xz() : (wasm) => wasm.start_zstd(), chunks);
}

// The bytes of a raw chain, as 7z and ZIP store one, filters listed from
// the decoded side, each a name of filters and its properties (none, for a
// filter that has none): [['x86'], ['lzma', props]]. It yields exactly
// size bytes, throwing if the data end first or are damaged; with size
// undefined, it reads to the end marker, and returns the bytes given past
// it.
export function raw(chain, chunks, size) {
	return decoded((wasm) => chain.every(([name, props = new Uint8Array(0)]) => {
		new Uint8Array(wasm.memory.buffer, wasm.input(), props.length).set(props);
		return name in filters && wasm.add_filter(...filters[name], props.length);
	}) && wasm.start_raw(), chunks, size);
}
