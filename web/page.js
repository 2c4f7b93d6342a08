// The page's own part: it takes the files that the user chooses or drops,
// runs keldrim's main on each, under the file's own name (on each file in
// an archive, under its path), and shows the bytes that main wrote. All
// that keldrim knows of images is in its WebAssembly.

// What main writes to standard output, byte by byte, as it writes it. The
// runtime hands the bytes over signed.
let written = [];
Module.stdout = (byte) => written.push(byte & 0xff);

// The device of a node that can't be read, one that the runtime doesn't use:
// keldrim reads what isn't a regular file forward, fails on its first read
// and says so, under the node's name.
const unreadable = 0xff00;

// The files go in a folder of their own, where no name meets one of the
// runtime's own, such as dev or tmp.
const ready = new Promise((resolve) => {
	Module.onRuntimeInitialized = () => {
		FS.mkdir('/files');
		FS.chdir('/files');
		FS.registerDevice(unreadable, { read: () => { throw new FS.ErrnoError(29); } }); // EIO
		resolve();
	};
});

// Where path leads from the working folder, as the names along the way.
function resolve(path) {
	const parts = [];
	for (const part of ((path.startsWith('/') ? '' : FS.cwd()) + '/' + path).split('/'))
		if (part === '..') parts.pop();
		else if (part && part !== '.') parts.push(part);
	return parts;
}

// Runs keldrim PATH, or keldrim alone when path is undefined, and gives its
// exit status and what it wrote. For the run, PATH is made, with the folders
// it needs, as a file that holds content, or as a node that can't be read
// when content is unreadable; when content is null nothing is made. A path
// that leads out of the working folder could meet the runtime's own nodes,
// such as /dev/random: the runtime's folder that it enters is moved aside
// for the run, so that the path leads only to what is made here.
function keldrim(path, content) {
	const parts = path === undefined || content === null ? [] : resolve(path);
	const top = '/' + parts[0];
	let aside = null; // a name longer than any at the top
	if (parts.length && top !== FS.cwd() && FS.analyzePath(top).exists) {
		aside = '/' + '~'.repeat(Math.max(...FS.readdir('/').map((name) => name.length)) + 1);
		FS.rename(top, aside);
	}
	const made = [];
	for (let i = 1; i <= parts.length; i++) {
		const at = '/' + parts.slice(0, i).join('/');
		if (FS.analyzePath(at).exists) continue;
		if (i < parts.length) FS.mkdir(at);
		else if (content === unreadable) FS.mkdev(at, unreadable);
		else FS.writeFile(at, content);
		made.unshift(at);
	}
	written = [];
	const status = callMain(path === undefined ? [] : [path]);
	for (const at of made) FS.isDir(FS.stat(at).mode) ? FS.rmdir(at) : FS.unlink(at);
	if (aside) FS.rename(aside, top);
	return { status, output: Uint8Array.from(written) };
}

// What run gives: keldrim's exit status and output; for a run with a note
// of the page's own, status 1, and keldrim's banner with that note.
function outcome(run) {
	const { status, output } = keldrim(run.path, run.content);
	if (run.note === undefined) return { status, output };
	const banner = output.subarray(0, output.indexOf(10) + 1);
	const line = new TextEncoder().encode(run.note + '\n');
	return { status: 1, output: Uint8Array.from([...banner, ...line]) };
}

// Lets the page draw and take input once its work has held the main thread
// for a while: awaited between parts of any long work.
let worked_since = performance.now();
async function breathe() {
	if (performance.now() - worked_since < 20) return;
	await new Promise((resolve) => setTimeout(resolve));
	worked_since = performance.now();
}

// Valid UTF-8 shows as its characters, but for control characters other than
// LF; every other byte shows as \xHH. A byte-order mark is a character too.
const sequence = /[\0-\x7f]|[\xc2-\xdf][\x80-\xbf]|\xe0[\xa0-\xbf][\x80-\xbf]|[\xe1-\xec\xee\xef][\x80-\xbf]{2}|\xed[\x80-\x9f][\x80-\xbf]|\xf0[\x90-\xbf][\x80-\xbf]{2}|[\xf1-\xf3][\x80-\xbf]{3}|\xf4[\x80-\x8f][\x80-\xbf]{2}|[^]/g;
const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });
const hex = (c) => '\\x' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0');

function render(bytes) {
	return String.fromCharCode(...bytes).replace(sequence, (s) => {
		const valid = s.length > 1 || s.charCodeAt(0) < 0x80;
		const c = valid && utf8.decode(Uint8Array.from(s, (b) => b.charCodeAt(0)));
		return valid && (c === '\n' || !/\p{Cc}/u.test(c)) ? c : Array.from(s, hex).join('');
	});
}

// The output's lines, each in a span of its own, whose wrapped part the
// style indents, so that a wrapped line looks unlike two lines.
function lines(pre, text) {
	pre.replaceChildren(...(text.match(/[^\n]*\n|[^\n]+/g) || []).map((line) => {
		const span = document.createElement('span');
		span.textContent = line;
		return span;
	}));
}

// Says what a control did, to a screen reader as well.
const said = (text) => (document.getElementById('said').textContent = text);

// One result: the heading as text, the exit status, the output, and a way
// to copy it and to save its bytes.
function result({ heading, download }, { status, output }) {
	const article = document.getElementById('result').content.firstElementChild.cloneNode(true);
	const [h2, line, pre, copy, save] = article.children;
	article.dataset.status = status;
	h2.textContent = heading;
	line.textContent = 'exit status ' + status;
	lines(pre, render(output));
	copy.setAttribute('aria-label', 'Copy the output for ' + heading);
	copy.onclick = () => {
		getSelection().selectAllChildren(pre);
		const done = (label, text) => () => {
			copy.textContent = label;
			said(text + heading);
		};
		Promise.resolve()
			.then(() => navigator.clipboard.writeText(pre.textContent))
			.then(done('Copied', 'Copied the output for '),
				done('Selected', 'Could not copy: selected the output for '));
	};
	save.setAttribute('aria-label', 'Save the output for ' + heading);
	save.download = download + '.txt';
	save.href = URL.createObjectURL(new Blob([output]));
	return article;
}

// Shows the results of files, in their order, in place of any before. A
// choice made while the files of an earlier one are read wins.
let choices = 0;
async function show(files) {
	const choice = ++choices;
	await ready;
	const all = [];
	const extent = Module.__Z12image_extentv();
	for (const file of files)
		for await (const run of runs(file, extent, () => {})) {
			if (choice !== choices) return;
			all.push(run);
		}
	if (choice !== choices) return;
	const results = document.getElementById('results');
	for (const save of results.querySelectorAll('a[download]')) URL.revokeObjectURL(save.href);
	said('');
	results.replaceChildren(...all.map((run) => result(run, outcome(run))));
}

document.getElementById('files').onchange = (event) => show(event.target.files);

// The sample image, whose bytes the build put in the button.
const sample = document.getElementById('sample');
sample.onclick = () =>
	show([new File([Uint8Array.from(atob(sample.dataset.image), (c) => c.charCodeAt(0))], 'sample.nes')]);

// A drop in place of a choice. The page takes it, so that the browser
// doesn't open or save the files itself.
addEventListener('dragover', (event) => {
	event.preventDefault();
	document.body.classList.add('dragging');
});
addEventListener('dragleave', () => document.body.classList.remove('dragging'));
addEventListener('drop', (event) => {
	event.preventDefault();
	document.body.classList.remove('dragging');
	const files = [];
	for (const item of event.dataTransfer.items) {
		if (item.kind !== 'file') continue;
		const file = item.getAsFile(), entry = item.webkitGetAsEntry();
		files.push(entry && entry.isDirectory ? { name: file.name, folder: true } : file);
	}
	show(files);
});
