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

// Runs keldrim NAME, NAME holding bytes, or not there at all when bytes is
// null, and gives its exit status and what it wrote.
function keldrim(name, bytes) {
	if (bytes) FS.writeFile(name, bytes);
	written = [];
	const status = callMain([name]);
	if (bytes) FS.unlink(name);
	return { status, output: Uint8Array.from(written) };
}

// The first bytes of file, as many as keldrim can need (image_extent(), by
// its C++ name), or null when it can't be read: it has gone or changed since
// it was chosen, or it is a folder.
async function start(file) {
	try {
		return new Uint8Array(await file.slice(0, Module.__Z12image_extentv()).arrayBuffer());
	} catch {
		return null;
	}
}

// Valid UTF-8 shows as its characters, but for control characters other than
// LF; every other byte shows as \xHH.
const sequence = /[\0-\x7f]|[\xc2-\xdf][\x80-\xbf]|\xe0[\xa0-\xbf][\x80-\xbf]|[\xe1-\xec\xee\xef][\x80-\xbf]{2}|\xed[\x80-\x9f][\x80-\xbf]|\xf0[\x90-\xbf][\x80-\xbf]{2}|[\xf1-\xf3][\x80-\xbf]{3}|\xf4[\x80-\x8f][\x80-\xbf]{2}|[^]/g;
const utf8 = new TextDecoder();
const hex = (c) => '\\x' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0');

function render(bytes) {
	return String.fromCharCode(...bytes).replace(sequence, (s) => {
		const valid = s.length > 1 || s < '\x80';
		const c = valid && utf8.decode(Uint8Array.from(s, (b) => b.charCodeAt(0)));
		return valid && (c === '\n' || !/\p{Cc}/u.test(c)) ? c : Array.from(s, hex).join('');
	});
}

// One result: the name as text, the exit status, the output, and a way to
// copy it and to save its bytes.
function result(name, { status, output }) {
	const article = document.getElementById('result').content.firstElementChild.cloneNode(true);
	const [heading, line, pre, copy, save] = article.children;
	article.dataset.status = status;
	heading.textContent = name;
	line.textContent = 'exit status ' + status;
	pre.textContent = render(output);
	copy.setAttribute('aria-label', 'Copy the output for ' + name);
	copy.onclick = () => {
		getSelection().selectAllChildren(pre);
		Promise.resolve()
			.then(() => navigator.clipboard.writeText(pre.textContent))
			.then(() => (copy.textContent = 'Copied'), () => (copy.textContent = 'Selected'));
	};
	save.setAttribute('aria-label', 'Save the output for ' + name);
	save.download = name + '.txt';
	save.href = URL.createObjectURL(new Blob([output]));
	return article;
}

// Shows the results of files, in their order, in place of any before. A
// choice made while the files of an earlier one are read wins.
let choices = 0;
async function show(files) {
	const choice = ++choices;
	await ready;
	const starts = await Promise.all(Array.from(files, start));
	if (choice !== choices) return;
	const results = document.getElementById('results');
	for (const save of results.querySelectorAll('a[download]')) URL.revokeObjectURL(save.href);
	results.replaceChildren(
		...Array.from(files, (file, i) => result(file.name, keldrim(file.name, starts[i]))));
}

document.getElementById('files').onchange = (event) => show(event.target.files);
addEventListener('dragover', (event) => {
	event.preventDefault();
	document.body.classList.add('dragging');
});
addEventListener('dragleave', () => document.body.classList.remove('dragging'));
addEventListener('drop', (event) => {
	event.preventDefault();
	document.body.classList.remove('dragging');
	show(event.dataTransfer.files);
});
