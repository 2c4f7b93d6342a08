// The boundary to keldrim's core, the C++ of the command built as
// WebAssembly: one call for each kind of run, each giving the exit status
// and the bytes that keldrim printed. All that keldrim knows of images is
// in the WebAssembly.

import instantiate from 'keldrim-core';
import packed from 'keldrim-core-wasm';
import { unpacked } from './packed.js';

let printed = [];
const encoder = new TextEncoder();

// The core, once its WebAssembly has started. Given its bytes, it fetches
// nothing, but it would make the address of its file from the script's
// own, which the page's script has not, unless told where the file is.
export const core = unpacked(packed).then((wasmBinary) =>
	instantiate({ wasmBinary, locateFile: (name) => name, output: (bytes) => printed.push(bytes) }).ready).then((wasm) => {
	const buffer = wasm._page_buffer(), room = wasm._page_buffer_size();
	// Writes text, ended by a 0 byte, into the buffer from at on.
	const write = (text, at = 0) => {
		const space = wasm.HEAPU8.subarray(buffer + at, buffer + room);
		if (encoder.encodeInto(text + '\0', space).read !== text.length + 1)
			throw new RangeError('a path too long for keldrim: ' + text.slice(0, 100));
	};
	// The exit status of call and what it printed.
	const run = (call) => {
		printed = [];
		const status = call();
		const output = new Uint8Array(printed.reduce((length, part) => length + part.length, 0));
		printed.reduce((at, part) => (output.set(part, at), at + part.length), 0);
		return { status, output };
	};
	return {
		// How many of an image's first bytes keldrim reads.
		extent: wasm._page_extent(),
		// keldrim PATH, where PATH holds content, a file's first bytes.
		image: (path, content) => {
			wasm.HEAPU8.set(content, buffer);
			write(path, content.length);
			return run(() => wasm._page_image(content.length));
		},
		not_found: (path) => (write(path), run(wasm._page_not_found)),
		unreadable: (path) => (write(path), run(wasm._page_unreadable)),
		// A note of the page's own, headed by keldrim's banner.
		note: (text) => (write(text), run(wasm._page_note)),
	};
});
