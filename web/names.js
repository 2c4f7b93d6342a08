// How archives name their files: the encodings that names come in, and
// which paths name a file of the archive.

import { breathe } from './breathe.js';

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
