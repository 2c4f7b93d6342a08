// zstd: its frames, concatenated and skippable ones, each content checksum
// verified.

import { decode } from './codecs.js';
import { wrapped } from './wrapped.js';

export const signature = /^\(\xb5\/\xfd/;

export const unzstd = wrapped((chunks) => decode('zstd', chunks), /\.tzst$/i, /\.zst$/i);
