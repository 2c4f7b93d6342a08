// Lets the page draw and take input once its work has held the main thread
// for a while: awaited between parts of any long work. A message, unlike a
// timer, comes back at once, however often the page yields.
let worked_since = performance.now();
const channel = new MessageChannel(), waiting = [];
channel.port1.onmessage = () => waiting.shift()();
export async function breathe() {
	if (performance.now() - worked_since < 20) return;
	await new Promise((resolve) => {
		waiting.push(resolve);
		channel.port2.postMessage(0);
	});
	worked_since = performance.now();
}
