// How archives name their files: the encodings that names come in, and
// which paths name a file of the archive.

export const latin1 = (bytes) => String.fromCharCode(...bytes);

const utf8_only = new TextDecoder('utf-8', { fatal: true });
// bytes as UTF-8 where they are valid UTF-8, else as other, a decoding.
export const utf8_or = (bytes, other) => {
	try {
		return utf8_only.decode(bytes);
	} catch {
		return other(bytes);
	}
};

// Code page 437, whose first half is ASCII.
const cp437 = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\xa0';
export const as_cp437 = (bytes) => Array.from(bytes, (b) => b < 0x80 ? String.fromCharCode(b) : cp437[b - 0x80]).join('');

// A path that would lead out of the folder where the archive is unpacked
// names no file of it; nor does a Mac's metadata, under __MACOSX/.
export const inside = (path) => !path.startsWith('/') && !path.split('/').includes('..');
export const metadata = (path) => path.startsWith('__MACOSX/');

// The other files that a Mac leaves beside a user's, known by the last part
// of their path and their first bytes: an AppleDouble file ._NAME, which
// holds what NAME has beyond its bytes, and a folder's .DS_Store. A file of
// such a name but other bytes is a file like any other.
const mac_files = [[/^\._/, /^\0\x05\x16\x07/], [/^\.DS_Store$/, /^\0\0\0\x01Bud1/]];
export const mac_metadata = (path, first) => {
	const name = path.slice(path.lastIndexOf('/') + 1), start = latin1(first.subarray(0, 8));
	return mac_files.some(([named, signature]) => named.test(name) && signature.test(start));
};
