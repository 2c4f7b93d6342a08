// Deflate, by the browser's own DecompressionStream.

// The stream of deflated bytes stream, inflated. They go in 1 KiB at a
// time: the browser inflates each part in one go, and a small part of a
// bomb inflates to a thousand times its size.
export const inflating = (stream) => stream.pipeThrough(new TransformStream({
	transform: (chunk, parts) => {
		for (let i = 0; i < chunk.length; i += 1 << 10) parts.enqueue(chunk.subarray(i, i + (1 << 10)));
	},
})).pipeThrough(new DecompressionStream('deflate-raw'));
