// Writes the page with the placeholders of its Content-Security-Policy
// replaced by the hashes of its one script and its one style, so that
// nothing else can run or style it: no injected element, no inline handler.
//
// usage: node csp.js IN OUT
const crypto = require('crypto');
const fs = require('fs');

const [input, output] = process.argv.slice(2);
let page = fs.readFileSync(input, 'utf8');
for (const [tag, placeholder] of [['script', 'sha256-SCRIPT'], ['style', 'sha256-STYLE']]) {
	const found = page.match(new RegExp(`<${tag}>([^]*?)</${tag}>`));
	if (!found || !page.includes(placeholder)) throw new Error(`${input}: no ${tag} or no ${placeholder}`);
	const hash = crypto.createHash('sha256').update(found[1]).digest('base64');
	page = page.replace(placeholder, 'sha256-' + hash);
}
fs.writeFileSync(output, page);
