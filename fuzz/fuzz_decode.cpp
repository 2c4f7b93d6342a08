// Decodes arbitrary runs with arbitrary counts. The run lives in a heap block
// of exactly its own size, so the address sanitizer catches any access
// outside it; the bytes from count on must come back unchanged.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tile_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	std::int32_t count = 0;
	if (size < sizeof count)
		return 0;
	std::memcpy(&count, data, sizeof count);
	data += sizeof count;
	size -= sizeof count;
	// Counts beyond the run would break the caller's side of the bargain;
	// fold them into it. Counts below 1 stay as they are.
	const auto n = static_cast<std::int64_t>(size);
	if (count > n)
		count = static_cast<std::int32_t>(count % (n + 1));

	auto *run = static_cast<unsigned char *>(std::malloc(size));
	std::memcpy(run, data, size);
	decode_tile_text(run, count);
	const std::size_t untouched = count > 0 ? static_cast<std::size_t>(count) : 0;
	if (std::memcmp(run + untouched, data + untouched, size - untouched) != 0)
		std::abort();
	std::free(run);
	return 0;
}
