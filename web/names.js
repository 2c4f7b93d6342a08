// How archives name their files: the encodings that names come in, and
// which paths name a file of the archive.

import { breathe } from './breathe.js';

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

// Japanese Windows names files in Shift-JIS, which the names of other code
// pages often are too: CP437's Straße is Shift-JIS's Stra疇, as an accented
// letter and the letter after it become one character, alone among Latin
// letters, while Japanese writes its kana and kanji in runs. So an
// archive's names are judged together: they are Japanese when each is
// valid Shift-JIS, none holds a character alone beside a Latin letter, and
// one holds two kana or kanji in a row (ー lengthens a kana). One name of a
// lone kanji is too little to tell, as Spanish Él is read so too.
const shift_jis = new TextDecoder('shift_jis', { fatal: true });
const alone = /[A-Za-z][^\0-\x7f]([\0-\x7f]|$)|(^|[\0-\x7f])[^\0-\x7f][A-Za-z]/;
const kana_or_kanji = /[\p{sc=Hiragana}\p{sc=Katakana}\p{sc=Han}ー]{2}/u;

// The names, each given as its bytes, in Shift-JIS, or null when they are
// not Japanese.
export async function as_japanese(names) {
	const texts = [];
	for (const bytes of names) {
		try {
			texts.push(shift_jis.decode(bytes));
		} catch {
			return null;
		}
		if (alone.test(texts.at(-1))) return null;
		await breathe();
	}
	return texts.some((text) => kana_or_kanji.test(text)) ? texts : null;
}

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
