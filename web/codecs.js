// The decoders of the formats that the page unpacks besides Deflate: xz,
// zstd and raw chains of LZMA and its filters, by liblzma and zstd built as
// one WebAssembly module, and bzip2, by seek-bzip. Each stream gets an
// instance of its own, dropped when the stream ends, so that the memory that
// it took, as much as its dictionary needs, goes back.

import { breathe } from './breathe.js';
import Bunzip from 'seek-bzip';
import packed from 'keldrim-codecs';
import { unpacked } from './packed.js';

// Readers refuse a dictionary larger than this, which is as much as the
// WebAssembly's memory may grow to hold, and zstd's window as large: they
// name it as the method that a file is packed with, and a decoder throws
// that name where a stream asks for more.
const log = 28;
export const largest_dictionary = 2 ** log;
export const too_large = 'a dictionary too large for this page';

// The dictionary that the properties of LZMA, or of LZMA2, ask for:
// LZMA2's one byte stands for 2 or 3 times a power of 2.
export const dictionary = (name, props) => name === 'lzma2' ? (2 | props[0] & 1) * 2 ** ((props[0] >> 1) + 11)
	: (props[1] | props[2] << 8 | props[3] << 16 | props[4] << 24) >>> 0;

// The WebAssembly, inflated and compiled when a file first needs it.
let compiled;
const codecs = () => (compiled ||= unpacked(packed).then(WebAssembly.compile));

// What code() says of a stream, as the glue numbers it.
const more = 1, ended = 2, larger = -2;

// The IDs of the filters of a raw chain, as liblzma knows them, each split
// in two 32-bit halves.
const filters = {
	lzma: [0x40000000, 1], lzma2: [0, 0x21], x86: [0, 4], powerpc: [0, 5], ia64: [0, 6],
	arm: [0, 7], armthumb: [0, 8], sparc: [0, 9], delta: [0, 3],
};

// The bytes that chunks decode to, by a fresh instance that start(exports)
// makes ready, in copies of at most 1 MiB: at most size of them, when it is
// given, and then no more is read. It throws where the data are damaged or
// cut short, and where the decoder ends before size; it throws too_large
// where a stream needs a larger dictionary. What it returns is the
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
			// LZMA's data with no end marker end at size, where the decoder,
			// which knows no size, would call them cut short.
			if (!(left -= length)) return [];
			if (status === larger) throw too_large;
			if (status < 0) throw damaged();
			await breathe();
		} while (status === more);
		if (status === ended) {
			if (size !== Infinity) throw damaged();
			return [piece.subarray(piece.length - wasm.left()), held];
		}
	}
}

// bzip2 streams, by seek-bzip, which reads and writes a byte at a time and
// decodes a whole block in one go: the page breathes between blocks, and
// before each holds 4 MiB of the stream, more than a block can take, so
// that a block that runs past them is damage, as is anything after a
// stream but another. What a block decodes to, up to 46 MB, is held until
// the block ends.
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
// the data are damaged, cut short, or fail their own check, and too_large
// where they need a larger dictionary or window.
export function decode(format, chunks) {
	if (format === 'bzip2') return bunzip(chunks);
	return decoded(format === 'xz' ? (wasm) => wasm.start_xz(log) : (wasm) => wasm.start_zstd(log), chunks);
}

// chunks as LZMA2's stored chunks, each of at most 64 KiB and resetting
// the dictionary, and then its end.
async function* stored(chunks) {
	for await (const chunk of chunks)
		for (let at = 0; at < chunk.length; at += 1 << 16) {
			const part = chunk.subarray(at, at + (1 << 16)), framed = new Uint8Array(3 + part.length);
			framed.set([1, part.length - 1 >> 8, part.length - 1 & 255]);
			framed.set(part, 3);
			yield framed;
		}
	yield Uint8Array.of(0);
}

// The bytes of a raw chain, as 7z and ZIP store one, filters listed from
// the decoded side, each a name of filters and its properties (none, for a
// filter that has none): [['x86'], ['lzma', props]], LZMA or LZMA2 last.
// It yields exactly size bytes, throwing if the data end first or are
// damaged, and too_large where the last asks for a larger dictionary; with
// size undefined, it reads to the end marker, and returns the bytes given
// past it.
export function raw(chain, chunks, size) {
	// The decoder of LZMA's data knows no size, so that the filters over it
	// would hold their last bytes back where the data have no end marker:
	// LZMA is decoded alone, to size, and the filters run over LZMA2's
	// stored chunks of its bytes, which end.
	if (chain.length > 1 && chain.at(-1)[0] === 'lzma' && size !== undefined)
		return raw([...chain.slice(0, -1), ['lzma2', Uint8Array.of(0)]], stored(raw(chain.slice(-1), chunks, size)), size);
	return decoded((wasm) => {
		if (dictionary(...chain.at(-1)) > largest_dictionary) throw too_large;
		return chain.every(([name, props = new Uint8Array(0)]) => {
			new Uint8Array(wasm.memory.buffer, wasm.input(), props.length).set(props);
			return name in filters && wasm.add_filter(...filters[name], props.length);
		}) && wasm.start_raw();
	}, chunks, size);
}
