// The page's own part: it takes the files that the user chooses or drops,
// runs keldrim's main on each, under the file's own name, and shows the
// bytes that main wrote. All that keldrim knows of images is in its
// WebAssembly.

// What main writes to standard output, byte by byte, as it writes it. The
// runtime hands the bytes over signed.
let written = [];
Module.stdout = (byte) => written.push(byte & 0xff);

// The files go in a folder of their own, where no name meets one of the
// runtime's own, such as dev or tmp.
const ready = new Promise((resolve) => {
	Module.onRuntimeInitialized = () => {
		FS.mkdir('/files');
		FS.chdir('/files');
		resolve();
	};
});

// Runs keldrim PATH, PATH holding content, or not there at all when
// content is null, and gives its exit status and what it wrote.
function keldrim(path, content) {
	if (content) FS.writeFile(path, content);
	written = [];
	const status = callMain([path]);
	if (content) FS.unlink(path);
	return { status, output: Uint8Array.from(written) };
}

// The runs that one chosen file gives: for each, the heading of its result,
// the path that keldrim is given, and the content there, or null when it
// can't be read. A file gives one run, under its own name, of its first
// bytes, as many as keldrim can need (image_extent(), by its C++ name). A
// file that has gone or changed since it was chosen can't be read, nor can
// a folder: a dropped one is known by its entry, and a chosen one fails to
// be read whole, which is why a small file is read whole, not sliced.
async function read(file) {
	let content = null;
	if (!file.folder) {
		const extent = Module.__Z12image_extentv();
		try {
			content = new Uint8Array(await (file.size > extent ? file.slice(0, extent) : file).arrayBuffer());
		} catch {}
	}
	return [{ heading: file.name, path: file.name, content }];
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
function result(heading, { status, output }) {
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
	save.download = heading + '.txt';
	save.href = URL.createObjectURL(new Blob([output]));
	return article;
}

// Shows the results of files, in their order, in place of any before. A
// choice made while the files of an earlier one are read wins.
let choices = 0;
async function show(files) {
	const choice = ++choices;
	await ready;
	const runs = (await Promise.all(Array.from(files, read))).flat();
	if (choice !== choices) return;
	const results = document.getElementById('results');
	for (const save of results.querySelectorAll('a[download]')) URL.revokeObjectURL(save.href);
	said('');
	results.replaceChildren(...runs.map((run) => result(run.heading, keldrim(run.path, run.content))));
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
