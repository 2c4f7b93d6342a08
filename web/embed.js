// Writes a WebAssembly module, deflated, as a module of the page's script
// that holds it in base64, which the browser inflates itself.
//
// usage: node embed.js DEFLATED OUT
const fs = require('fs');

const [deflated, output] = process.argv.slice(2);
fs.writeFileSync(output, `export default '${fs.readFileSync(deflated).toString('base64')}';\n`);
