// The files of folders, chosen or dropped, each named by its path from the
// folder (set/sub/game.nes), in code-point order of those paths.

// Code-point order, in which a character past U+FFFF, two surrogates in
// UTF-16, follows U+E000 to U+FFFF, unlike in the order of UTF-16 that
// strings compare in.
export function order(a, b) {
	let i = 0;
	while (i < a.length && a[i] === b[i]) i++;
	return (a.codePointAt(i) ?? -1) - (b.codePointAt(i) ?? -1);
}

export const by_path = (sources) => sources.sort((a, b) => order(a.path, b.path));

// The entry of a file that a drop or an input gave, through a transfer of
// the page's own: a drop's own can be read only while its event lasts.
// WebKit and Firefox give one for any file; Chromium only for a drop's.
export function entry_of(file) {
	const transfer = new DataTransfer();
	transfer.items.add(file);
	return transfer.items[0].webkitGetAsEntry();
}

// A folder is a handle of Chromium's, whose entries' readers fail on a page
// opened from disk, or an entry, as WebKit and Firefox give.
export const is_folder = (one) => one?.kind === 'directory' || one?.isDirectory;

// The entries of a folder: a handle lists them itself; an entry's reader
// gives them in batches, until an empty one.
async function* entries(folder) {
	if (folder.kind) return yield* folder.values();
	const reader = folder.createReader();
	for (let batch; (batch = await new Promise((done, fail) => reader.readEntries(done, fail))).length; ) yield* batch;
}

// The files of the folder at path, however deep, each as its path and its
// entry or handle, in order: each folder's names, a folder's with its
// slash, sorted by code point, give its files' paths in their order, in
// little work at a time.
async function walk(folder, path, found) {
	const listed = [];
	for await (const entry of entries(folder)) listed.push([entry.name + (is_folder(entry) ? '/' : ''), entry]);
	for (const [name, entry] of listed.sort(([a], [b]) => order(a, b))) {
		if (is_folder(entry)) await walk(entry, path + '/' + entry.name, found);
		else found.push({ path: path + '/' + name, entry });
	}
	return found;
}

export const files_in = (folder) => walk(folder, folder.name, []);

export const file_of = (entry) => entry.kind ? entry.getFile() : new Promise((done, fail) => entry.file(done, fail));
