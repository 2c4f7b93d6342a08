// zstd: its frames, concatenated and skippable ones, each content checksum
// verified.

import { decode } from './codecs.js';
import { wrapped } from './wrapped.js';

// A frame, or a skippable frame, which may come first.
export const signature = /^(\(\xb5\/\xfd|[P-_]\*M\x18)/;

export const unzstd = wrapped((chunks) => decode('zstd', chunks), /\.tzst$/i, /\.zst$/i);
