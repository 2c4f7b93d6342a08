// The page's own part: it takes the files that the user chooses or drops,
// runs keldrim's core on each, under the file's own name (on each file in
// an archive, under its path), and shows the bytes that it printed. All
// that keldrim knows of images is in its WebAssembly.

// What keldrim prints, in the parts that standard output hands over.
let printed = [];
const output = (bytes) => printed.push(bytes);

// The content of a node that can't be read.
const unreadable = Symbol('unreadable');

const ready = new Promise((resolve) => (Module.onRuntimeInitialized = resolve));

// Runs keldrim PATH, or keldrim alone when path is undefined, and gives its
// exit status and what it printed. PATH holds content, the first bytes of a
// file; null when nothing is there, and so when no name is left once its
// empty and "." parts are dropped, as then it names the folder itself.
const what = { usage: 0, nothing: 1, unreadable: 2, image: 3 };
const encoder = new TextEncoder();
function keldrim(path, content) {
	let run = what.usage, size = 0;
	if (path !== undefined) {
		if (!path.split('/').some((part) => part && part !== '.')) content = null;
		run = content === null ? what.nothing : content === unreadable ? what.unreadable : what.image;
		size = run === what.image ? content.length : run === what.unreadable ? 1 : 0;
		const buffer = _page_buffer();
		if (run === what.image) HEAPU8.set(content, buffer);
		const room = HEAPU8.subarray(buffer + size, buffer + _page_buffer_size());
		if (encoder.encodeInto(path + '\0', room).read !== path.length + 1)
			throw new RangeError('a path too long for keldrim: ' + path.slice(0, 100));
	}
	printed = [];
	const status = _page_run(run, size);
	const bytes = new Uint8Array(printed.reduce((length, part) => length + part.length, 0));
	printed.reduce((at, part) => (bytes.set(part, at), at + part.length), 0);
	return { status, output: bytes };
}

// What run gives: keldrim's exit status and output; for a run with a note
// of the page's own, status 1, and keldrim's banner with that note.
function outcome(run) {
	const { status, output } = keldrim(run.path, run.content);
	if (run.path !== undefined) return { status, output };
	const banner = output.subarray(0, output.indexOf(10) + 1);
	const line = encoder.encode(run.note + '\n');
	const bytes = new Uint8Array(banner.length + line.length);
	bytes.set(banner);
	bytes.set(line, banner.length);
	return { status: 1, output: bytes };
}

// Lets the page draw and take input once its work has held the main thread
// for a while: awaited between parts of any long work. A message, unlike a
// timer, comes back at once, however often the page yields.
let worked_since = performance.now();
const channel = new MessageChannel(), waiting = [];
channel.port1.onmessage = () => waiting.shift()();
async function breathe() {
	if (performance.now() - worked_since < 20) return;
	await new Promise((resolve) => {
		waiting.push(resolve);
		channel.port2.postMessage(0);
	});
	worked_since = performance.now();
}

// Valid UTF-8 shows as its characters, but for control characters other than
// LF; every other byte shows as \xHH. A byte-order mark is a character too.
const sequence = /[\0-\x7f]|[\xc2-\xdf][\x80-\xbf]|\xe0[\xa0-\xbf][\x80-\xbf]|[\xe1-\xec\xee\xef][\x80-\xbf]{2}|\xed[\x80-\x9f][\x80-\xbf]|\xf0[\x90-\xbf][\x80-\xbf]{2}|[\xf1-\xf3][\x80-\xbf]{3}|\xf4[\x80-\x8f][\x80-\xbf]{2}|[^]/g;
const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });
const hex = (c) => '\\x' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0');

function render(bytes) {
	// Most output is printable ASCII and LF, which shows as it is.
	if (bytes.every((b) => b === 10 || (b >= 0x20 && b < 0x7f))) return utf8.decode(bytes);
	let text = '';
	for (let at = 0; at < bytes.length; at += 4096) text += String.fromCharCode(...bytes.subarray(at, at + 4096));
	return text.replace(sequence, (s) => {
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

// Says what the page or a control did, to a screen reader as well.
const said = (text) => (document.getElementById('said').textContent = text);

// The Save links' object URLs, made when a link is first used, and revoked
// with its results.
let saved = [];

// One result: the heading as text, the exit status, the output, and a way
// to copy it and to save its bytes.
function result(heading, download, status, output) {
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
	// Before the link's own action, by keyboard or any button.
	save.onclick = save.onpointerdown = () => {
		if (save.href.startsWith('blob:')) return;
		save.href = URL.createObjectURL(new Blob([output]));
		saved.push(save.href);
	};
	return article;
}

const count = (n, one) => n.toLocaleString('en') + ' ' + one + (n === 1 ? '' : 's');

// Shows the results of files, in their order, in place of any before, as
// they come. Files are read a few at a time, each as far as its first run,
// while the runs before are shown; a browser holds a file open for each
// read. The progress bar counts the runs done of the runs known. A choice made
// while an earlier one is at work wins, and the earlier one stops.
const ahead = 64;
let choices = 0;
async function show(files) {
	const choice = ++choices;
	const results = document.getElementById('results');
	const progress = document.getElementById('progress');
	const summary = document.getElementById('summary');
	saved.forEach((url) => URL.revokeObjectURL(url));
	saved = [];
	results.replaceChildren();
	results.setAttribute('aria-busy', 'true');
	summary.textContent = '';
	progress.value = 0;
	progress.max = files.length;
	progress.hidden = false;
	said('Reading ' + count(files.length, 'file') + '.');
	await ready;
	const extent = __Z12image_extentv();
	const grow = (n) => (progress.max += n);
	const started = [];
	const start = (file) => {
		const reader = runs(file, extent, grow);
		started.push({ reader, next: reader.next() });
	};
	let next = 0, done = 0, failed = 0;
	// The results come in parts of a hundred, each a block that the
	// browser lays out only when it is on the screen, so that many results
	// cost little. The block on the screen is laid out anew as each result
	// joins it: 5,000 results took WebKit 4.7 s in blocks of a thousand,
	// 3.8 s in blocks of a hundred.
	let part;
	const place = (article) => {
		if (!part || part.childElementCount >= 100) results.append((part = document.createElement('div')));
		part.append(article);
	};
	const stop = () => started.forEach((one) => one.reader.return());
	while (started.length || next < files.length) {
		// Starting a read costs the browser a while.
		while (started.length < ahead && next < files.length) {
			start(files[next++]);
			await breathe();
		}
		if (choice !== choices) return stop();
		const { reader, next: first } = started.shift();
		for (let step = await first; !step.done; step = await reader.next()) {
			if (choice !== choices) {
				reader.return();
				return stop();
			}
			const run = step.value;
			const { status, output } = outcome(run);
			failed += status;
			place(result(run.heading, run.download, status, output));
			progress.value = ++done;
			await breathe();
		}
	}
	if (choice !== choices) return;
	results.setAttribute('aria-busy', 'false');
	progress.hidden = true;
	summary.textContent = count(done, 'result') + ': ' + (done - failed).toLocaleString('en') +
		' with exit status 0, ' + failed.toLocaleString('en') + ' with exit status 1.';
	said(summary.textContent);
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
