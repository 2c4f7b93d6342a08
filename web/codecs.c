// The page's decoders: one stream at a time, in its own instance of this
// WebAssembly, which the page drops when the stream ends, so that all the
// memory that a stream took goes with it. The page writes a piece of the
// stream into the input buffer, gives it, and codes until the decoder wants
// more, copying out what each call puts in the output buffer.

#include <lzma.h>
#include <stdint.h>
#include <zstd.h>
#include <zstd_errors.h>

#define EXPORT(name) __attribute__((export_name(#name)))

// What code() says of the stream: the decoder wants more input, has more
// output for another call, has ended, found the data damaged, or found
// that they need a dictionary larger than the page allows.
enum { wants = 0, more = 1, ended = 2, damaged = -1, too_large = -2 };

static uint8_t in[1 << 16], out[1 << 20];
static size_t in_size, in_pos, out_size;
static lzma_stream xz = LZMA_STREAM_INIT;
static ZSTD_DStream *zstd;
static lzma_filter chain[LZMA_FILTERS_MAX + 1];
static size_t links;

EXPORT(input) uint8_t *input(void)
{
	return in;
}
EXPORT(input_size) size_t input_size(void)
{
	return sizeof in;
}
EXPORT(output) uint8_t *output(void)
{
	return out;
}
EXPORT(produced) size_t produced(void)
{
	return out_size;
}
// The bytes given that the decoder has not taken, once it has ended.
EXPORT(left) size_t left(void)
{
	return in_size - in_pos;
}

// .xz streams, concatenated ones read on, with a dictionary of at most
// 2 to the power log bytes; liblzma counts its own state besides, which
// 1 MiB more holds. A check of a kind that this decoder can't verify makes
// the stream damaged.
EXPORT(start_xz) int start_xz(uint32_t log)
{
	return lzma_stream_decoder(&xz, (UINT64_C(1) << log) + (1 << 20),
				   LZMA_CONCATENATED | LZMA_TELL_UNSUPPORTED_CHECK) == LZMA_OK;
}

// zstd frames, with a window of at most 2 to the power log bytes.
EXPORT(start_zstd) int start_zstd(uint32_t log)
{
	zstd = ZSTD_createDStream();
	return zstd && !ZSTD_isError(ZSTD_DCtx_setParameter(zstd, ZSTD_d_windowLogMax, (int)log));
}

// Adds a filter to a raw chain, from its decoded side on: its ID, split as
// a double can't hold LZMA's, and its properties, the first props_size
// bytes of the input buffer.
EXPORT(add_filter) int add_filter(uint32_t high, uint32_t low, uint32_t props_size)
{
	if (links == LZMA_FILTERS_MAX)
		return 0;
	lzma_filter *filter = &chain[links++];
	filter->id = (lzma_vli)high << 32 | low;
	chain[links].id = LZMA_VLI_UNKNOWN;
	return lzma_properties_decode(filter, NULL, in, props_size) == LZMA_OK;
}

EXPORT(start_raw) int start_raw(void)
{
	return lzma_raw_decoder(&xz, chain) == LZMA_OK;
}

EXPORT(give) void give(size_t size)
{
	in_size = size;
	in_pos = 0;
}

// Decodes what was given into the output buffer; last says that nothing
// follows it.
EXPORT(code) int code(int last)
{
	if (zstd) {
		ZSTD_inBuffer source = {in, in_size, in_pos};
		ZSTD_outBuffer target = {out, sizeof out, 0};
		size_t hint = ZSTD_decompressStream(zstd, &target, &source);
		in_pos = source.pos;
		out_size = target.pos;
		if (ZSTD_isError(hint))
			return ZSTD_getErrorCode(hint) == ZSTD_error_frameParameter_windowTooLarge
				       ? too_large
				       : damaged;
		if (out_size == sizeof out)
			return more;
		// A frame has ended where hint is 0; another may follow.
		return in_pos < in_size ? more : last ? hint ? damaged : ended : wants;
	}
	xz.next_in = in + in_pos;
	xz.avail_in = in_size - in_pos;
	xz.next_out = out;
	xz.avail_out = sizeof out;
	lzma_ret ret = lzma_code(&xz, last ? LZMA_FINISH : LZMA_RUN);
	in_pos = in_size - xz.avail_in;
	out_size = sizeof out - xz.avail_out;
	if (ret == LZMA_STREAM_END)
		return ended;
	if (ret == LZMA_MEMLIMIT_ERROR)
		return too_large;
	if (ret != LZMA_OK)
		return damaged;
	// With nothing to follow, a decoder that still wants input was cut short.
	return xz.avail_out == 0 ? more : last ? damaged : wants;
}
