// Writes the decoders' WebAssembly, deflated, as a module of the page's
// script that holds it in base64.
//
// usage: node embed.js DEFLATED OUT
const fs = require('fs');

const [deflated, output] = process.argv.slice(2);
fs.writeFileSync(output, `export default '${fs.readFileSync(deflated).toString('base64')}';\n`);
