// Standard output, the runtime's fd_write, hands the bytes that keldrim
// prints to the module's output() as they are: the runtime's own would
// decode them as UTF-8 for the console.
mergeInto(LibraryManager.library, {
	fd_write: function (fd, iov, count, written) {
		let total = 0;
		for (let i = 0; i < count; i++) {
			const at = HEAPU32[(iov >> 2) + 2 * i], length = HEAPU32[(iov >> 2) + 2 * i + 1];
			Module.output(HEAPU8.slice(at, at + length));
			total += length;
		}
		HEAPU32[written >> 2] = total;
		return 0;
	},
});
