// How archives name their files: the encodings that names come in, and
// which paths name a file of the archive.

// A few thousand bytes at a time, as a call takes only so many arguments.
export const latin1 = (bytes) => {
	let text = '';
	for (let at = 0; at < bytes.length; at += 4096) text += String.fromCharCode(...bytes.subarray(at, at + 4096));
	return text;
};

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

// The longest path that keldrim is given, in bytes of UTF-8: a ZIP name's
// 65,535 bytes, each of which may become three. A longer one, as a tar's
// extended header or a gzip's Latin-1 name may give, names no file that the
// page can read; it shows as its first 200 characters and its size:
// "aaa… (300,000 bytes)". cut(path) gives that, or null for a path that is
// not too long, as none is of a third as many UTF-16 units.
const longest = 3 * 0xffff;
const encoder = new TextEncoder();
export const cut = (path) => {
	const size = path.length * 3 > longest ? encoder.encode(path).length : 0;
	return size > longest ? Array.from(path).slice(0, 200).join('') + '… (' + size.toLocaleString('en') + ' bytes)' : null;
};
