// xz: its streams, concatenated and padded, each check verified.

import { decode } from './codecs.js';
import { wrapped } from './wrapped.js';

export const signature = /^\xfd7zXZ\0/;

export const unxz = wrapped((chunks) => decode('xz', chunks), /\.txz$/i, /\.xz$/i);
