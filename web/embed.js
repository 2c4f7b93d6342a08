// Writes the decoders' WebAssembly as a module for the page's script:
// deflated, which the browser inflates itself, and in base64.
//
// usage: node embed.js WASM OUT
const fs = require('fs');
const zlib = require('zlib');

const [wasm, output] = process.argv.slice(2);
const packed = zlib.deflateRawSync(fs.readFileSync(wasm), { level: 9 }).toString('base64');
fs.writeFileSync(output, `export default '${packed}';\n`);
