// The page: it takes the files that the user chooses or drops, runs
// keldrim's core on each, under the file's own name (on each file in an
// archive, under its path), and shows the bytes that it printed.

import { breathe } from './breathe.js';
import { runs, unreadable } from './containers.js';
import { core } from './core.js';
import { by_path, entry_of, file_of, files_in, is_folder } from './folders.js';
import { latin1 } from './names.js';

// What the core prints for run. A path that holds no name once its empty
// and "." parts are dropped names the folder itself, where no image is.
function printed(keldrim, run) {
	if (run.note !== undefined) return keldrim.note(run.note);
	const content = run.path.split('/').some((name) => name && name !== '.') ? run.content : null;
	return content === null ? keldrim.not_found(run.path)
		: content === unreadable ? keldrim.unreadable(run.path) : keldrim.image(run.path, content);
}

// Valid UTF-8 shows as its characters, but for control characters other than
// LF; every other byte shows as \xHH. A byte-order mark is a character too.
const sequence = /[\0-\x7f]|[\xc2-\xdf][\x80-\xbf]|\xe0[\xa0-\xbf][\x80-\xbf]|[\xe1-\xec\xee\xef][\x80-\xbf]{2}|\xed[\x80-\x9f][\x80-\xbf]|\xf0[\x90-\xbf][\x80-\xbf]{2}|[\xf1-\xf3][\x80-\xbf]{3}|\xf4[\x80-\x8f][\x80-\xbf]{2}|[^]/g;
const utf8 = new TextDecoder('utf-8', { ignoreBOM: true }), utf8_encoder = new TextEncoder();
const hex = (c) => '\\x' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0');

function render(bytes) {
	// Most output is printable ASCII and LF, which shows as it is.
	if (bytes.every((b) => b === 10 || (b >= 0x20 && b < 0x7f))) return utf8.decode(bytes);
	return latin1(bytes).replace(sequence, (s) => {
		const valid = s.length > 1 || s.charCodeAt(0) < 0x80;
		const c = valid && utf8.decode(Uint8Array.from(s, (b) => b.charCodeAt(0)));
		return valid && (c === '\n' || !/\p{Cc}/u.test(c)) ? c : Array.from(s, hex).join('');
	});
}

// The output's lines, each in a span of its own, whose wrapped part the
// style indents, so that a wrapped line looks unlike two lines. A path may
// hold more line ends than a call takes arguments.
function lines(pre, text) {
	for (const line of text.match(/[^\n]*\n|[^\n]+/g) || [])
		pre.append(Object.assign(document.createElement('span'), { textContent: line }));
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
	// A file system takes a name of 255 bytes at most, and a browser may add
	// to it; encodeInto() takes whole characters only.
	save.download = download.slice(0, utf8_encoder.encodeInto(download, new Uint8Array(200)).read) + '.txt';
	// Before the link's own action or its menu's, by keyboard or any button:
	// a menu opened from the keyboard comes with no press of a button.
	save.onclick = save.onpointerdown = save.oncontextmenu = () => {
		if (save.href.startsWith('blob:')) return;
		save.href = URL.createObjectURL(new Blob([output]));
		saved.push(save.href);
	};
	return article;
}

const count = (n, one) => n.toLocaleString('en') + ' ' + one + (n === 1 ? '' : 's');

const results = document.getElementById('results');
const progress = document.getElementById('progress');
const summary = document.getElementById('summary');
const stop = document.getElementById('stop');
const picker = document.getElementById('files');

// Clears the results of the choice before, and says that files files are
// being read.
function begin(files) {
	saved.forEach((url) => URL.revokeObjectURL(url));
	saved = [];
	results.replaceChildren();
	results.setAttribute('aria-busy', 'true');
	summary.textContent = '';
	progress.value = 0;
	progress.max = files;
	progress.hidden = stop.hidden = false;
	said('Reading ' + count(files, 'file') + '.');
}

// How many results there are, and how many failed.
const tally = (done, failed) => count(done, 'result') + ': ' + (done - failed).toLocaleString('en') +
	' with exit status 0, ' + failed.toLocaleString('en') + ' with exit status 1.';

// Says that the work is done, and text, how it ended.
function end(text) {
	results.setAttribute('aria-busy', 'false');
	progress.hidden = stop.hidden = true;
	summary.textContent = text;
	said(text);
}

// A placer of results, in parts of a hundred, each a block that the browser
// lays out only when it is on the screen, so that many results cost little.
// The block on the screen is laid out anew as each result joins it: 5,000
// results took WebKit 4.7 s in blocks of a thousand, 3.8 s in blocks of a
// hundred.
function placer() {
	let block;
	return (article) => {
		if (!block || block.childElementCount >= 100) results.append((block = document.createElement('div')));
		block.append(article);
	};
}

// The heading, the Save name and the path of the file at path.
const named = (path) => ({ heading: path, download: path.replace(/\//g, '_'), path });

// The runs of one source, a file by its path, by default its name: a File,
// or the entry or handle of a file in a dropped folder. A dropped file, or one of the
// folder input, that can't be read may be a folder, walked where the
// browser gives its entry or handle (a drop's may come with it): its
// files, in their order, are given as { files } in place of runs, or a
// note when it holds none.
async function* reading(source, keep, grow, stale) {
	let { file, path, entry } = source;
	file ??= await file_of(entry).catch(() => null);
	if (!file) return yield { ...named(path), content: null };
	entry = await entry;
	if (!is_folder(entry)) {
		for await (const run of runs(file, keep, grow, stale, path)) {
			if (run.content === null && source.walks && is_folder(entry ??= entry_of(file))) break;
			yield run;
		}
		if (!is_folder(entry)) return;
	}
	const files = await files_in(entry).catch(() => null);
	if (!files) yield { ...named(path), content: unreadable };
	else if (files.length) yield { files };
	else yield { ...named(path), note: 'folder ' + path + ' holds no file.' };
}

// The runs of sources, in their order. Sources are read a few at a time,
// each as far as its first run, while the runs before are given; a browser
// holds a file open for each read. A folder's files take its place. Once
// stale() says that a later choice has been made or Stop pressed, the
// reads stop and no more runs come.
const ahead = 64;
async function* runs_of(sources, keep, grow, stale) {
	let queue = sources.map((source) => ({ source }));
	let at = 0, current = null;
	try {
		while (at < queue.length) {
			// Starting a read costs the browser a while.
			for (const one of queue.slice(at, at + ahead)) {
				if (one.reader) continue;
				one.reader = reading(one.source, keep, grow, stale);
				one.first = one.reader.next();
				await breathe();
			}
			if (stale()) return;
			// Done with, a source's first bytes are let go.
			const { reader, first } = queue[at];
			queue[at++] = {};
			current = reader;
			for (let step = await first; !step.done; step = await reader.next()) {
				if (stale()) return;
				if (!step.value.files) yield step.value;
				else {
					queue = queue.slice(0, at).concat(step.value.files.map((source) => ({ source })), queue.slice(at));
					grow(step.value.files.length - 1);
				}
			}
		}
	} finally {
		current?.return();
		queue.slice(at).forEach((one) => one.reader?.return());
	}
}

// Shows the results of sources, in their order, in place of any before, as
// they come, or the text nothing where there are none. The progress bar
// counts the runs done of the runs known. A choice made while an earlier
// one is at work wins, and the earlier one stops; so does a choice at work
// when Stop is pressed, at once, its results so far left as they are.
// Stop's focus goes to the file input, where the next choice is made.
let choices = 0;
async function show(sources, nothing) {
	const choice = ++choices, stale = () => choice !== choices;
	let done = 0, failed = 0;
	stop.onclick = () => {
		choices++;
		end('Stopped after ' + tally(done, failed));
		picker.focus();
	};
	// Clearing 20,000 results takes 50 ms, after the drop's or the choice's
	// own work: first the page lets the browser draw.
	await breathe();
	if (stale()) return;
	begin(sources.length);
	const keldrim = await core;
	const place = placer();
	for await (const run of runs_of(sources, keldrim.extent, (n) => (progress.max += n), stale)) {
		const { status, output } = printed(keldrim, run);
		failed += status;
		place(result(run.heading, run.download, status, output));
		progress.value = ++done;
		await breathe();
	}
	if (!stale()) end(done || !nothing ? tally(done, failed) : nothing);
}

picker.onchange = (event) => show(Array.from(event.target.files, (file) => ({ file })));
// The folder input, which the HTML checker knows by no attribute. A chosen
// folder's files come with their paths, but for WebKit's driver, which puts
// the folder in the input as one file. An empty folder gives none, and no
// name.
const folder = document.getElementById('folder');
folder.webkitdirectory = true;
folder.onchange = (event) =>
	show(by_path(Array.from(event.target.files, (file) => ({ file, path: file.webkitRelativePath || file.name, walks: true }))),
		'The folder chosen holds no file.');

// The sample image, whose bytes the build put in the button.
const sample = document.getElementById('sample');
sample.onclick = () =>
	show([{ file: new File([Uint8Array.from(atob(sample.dataset.image), (c) => c.charCodeAt(0))], 'sample.nes') }]);

// A drop in place of a choice. The page takes it, so that the browser
// doesn't open or save the files itself.
addEventListener('dragover', (event) => {
	event.preventDefault();
	document.body.classList.add('dragging');
});
addEventListener('dragleave', () => document.body.classList.remove('dragging'));
// A drop's items can be asked for their handles or entries only while its
// event lasts, and each costs: Chromium's handles 40 us, its entries 0.8
// ms; WebKit makes a thread for each entry, in 2 to 5 ms. So they are asked
// for only for a while; past it, a file that can't be read is asked for
// its entry through a transfer of the page's own, which WebKit and Firefox
// answer, and Chromium doesn't.
addEventListener('drop', (event) => {
	event.preventDefault();
	document.body.classList.remove('dragging');
	const start = performance.now(), sources = [];
	for (const item of event.dataTransfer.items) {
		if (item.kind !== 'file') continue;
		const file = item.getAsFile();
		const entry = performance.now() - start < 20
			? item.getAsFileSystemHandle?.().catch(() => null) ?? item.webkitGetAsEntry() : undefined;
		sources.push({ file, path: file.name, walks: true, entry });
	}
	show(sources);
});
