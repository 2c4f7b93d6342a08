// The bytes of a WebAssembly module that the page holds deflated, in
// base64, which the browser inflates itself.
export const unpacked = (base64) => new Response(new Blob([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))])
	.stream().pipeThrough(new DecompressionStream('deflate-raw'))).arrayBuffer();
