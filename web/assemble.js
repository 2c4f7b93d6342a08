// Writes the page: the shell with its one script in place of {{{ SCRIPT }}},
// and the placeholders of its Content-Security-Policy replaced by the hashes
// of that script and of its one style, so that nothing else can run or
// style it: no injected element, no inline handler.
//
// usage: node assemble.js SHELL SCRIPT OUT
const crypto = require('crypto');
const fs = require('fs');

const [shell, script, output] = process.argv.slice(2);
const code = fs.readFileSync(script, 'utf8');
if (/<\/script/i.test(code)) throw new Error(`${script} would end its own <script> element`);
let page = fs.readFileSync(shell, 'utf8').replace('{{{ SCRIPT }}}', () => `<script>${code}</script>`);
for (const [tag, placeholder] of [['script', 'sha256-SCRIPT'], ['style', 'sha256-STYLE']]) {
	const found = page.match(new RegExp(`<${tag}>([^]*?)</${tag}>`));
	if (!found || !page.includes(placeholder)) throw new Error(`${shell}: no ${tag} or no ${placeholder}`);
	const hash = crypto.createHash('sha256').update(found[1]).digest('base64');
	page = page.replace(placeholder, 'sha256-' + hash);
}
fs.writeFileSync(output, page);
