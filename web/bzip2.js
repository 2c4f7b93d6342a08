// bzip2: its streams, concatenated, each block's CRC and each stream's
// verified.

import { decode } from './codecs.js';
import { wrapped } from './wrapped.js';

// A block, or the end of an empty stream.
export const signature = /^BZh[1-9](1AY&SY|\x17rE8P\x90)/;

export const bunzip2 = wrapped((chunks) => decode('bzip2', chunks), /\.tbz2?$/i, /\.bz2$/i);
