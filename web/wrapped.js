// The one file that a stream of xz, zstd, lzip or bzip2 holds. The stream
// is decoded whole once, to its own checks, each byte spent, before its
// bytes are decoded again for what they hold, so that no result comes from
// bytes that turn out to be damaged.

import { chunks_of } from './bytes.js';
import { too_large } from './codecs.js';

// The reader of a wrapper's streams, whose bytes decoded(chunks) gives: the
// file is named as the stream, without the suffix, or with the one that
// tar matches become .tar; its bytes are null when the stream is damaged
// or spend refuses them, and then too_large names its method where the
// stream needs a larger dictionary than the page allows.
export const wrapped = (decoded, tar, suffix) => async (blob, path, spend) => {
	const name = path.replace(tar, '.tar').replace(suffix, '');
	try {
		for await (const chunk of decoded(chunks_of(blob.stream())))
			if (!spend(chunk.length)) return { path: name, chunks: null };
	} catch (e) {
		return { path: name, chunks: null, method: e === too_large ? e : null };
	}
	return { path: name, chunks: decoded(chunks_of(blob.stream())) };
};
