// Drives Firefox for engines.py, through puppeteer-core over WebDriver
// BiDi: reads one request a line on standard input, as JSON, and answers
// each with one line of JSON, {value} or {error}.
//
// usage: node firefox.js FIREFOX DOWNLOADS SCHEME   (SCHEME: light or dark)
// Requests: {open: URL}, {run: FUNCTION-BODY, args: [...]},
// {choose: [PATH...], index}, {click: SELECTOR, index}, {key: NAME},
// {size: [WIDTH, HEIGHT]}, {screenshot: PATH}, {quit: true}.
const readline = require('readline');
const puppeteer = require('puppeteer-core');

const [firefox, downloads, scheme] = process.argv.slice(2);

async function main() {
	const browser = await puppeteer.launch({
		browser: 'firefox',
		executablePath: firefox,
		headless: true,
		extraPrefsFirefox: {
			'browser.download.folderList': 2,
			'browser.download.dir': downloads,
			'browser.download.useDownloadDir': true,
			'browser.download.always_ask_before_handling_new_types': false,
			'browser.download.alwaysOpenPanel': false,
			'layout.css.prefers-color-scheme.content-override': scheme === 'dark' ? 0 : 1,
		},
	});
	const [page] = await browser.pages();
	const element = async (selector, index) => (await page.$$(selector))[index || 0];
	const requests = {
		open: (url) => page.goto(url),
		// The body runs as a function of the request's args, and may give a
		// promise, whose value is the answer.
		run: (body, { args }) =>
			page.evaluate(`(function () { ${body} }).apply(null, ${JSON.stringify(args || [])})`),
		choose: async (paths, { index }) => (await element('input[type=file]', index)).uploadFile(...paths),
		click: async (selector, { index }) => (await element(selector, index)).click(),
		key: (name) => page.keyboard.press(name),
		size: ([width, height]) => page.setViewport({ width, height }),
		screenshot: (path) => page.screenshot({ path }),
		// Firefox may not end when asked over BiDi: it gets a few seconds.
		quit: () => Promise.race([browser.close(), new Promise((done) => setTimeout(done, 3000))]),
	};
	for await (const line of readline.createInterface({ input: process.stdin })) {
		const request = JSON.parse(line);
		const [op] = Object.keys(request);
		let answer;
		try {
			const value = await requests[op](request[op], request);
			answer = { value: value === undefined ? null : value };
		} catch (error) {
			answer = { error: String(error && error.message || error) };
		}
		process.stdout.write(JSON.stringify(answer) + '\n');
		if (op === 'quit') break;
	}
	// Asked to quit, or left: puppeteer stops Firefox as the process ends.
	process.exit(0);
}

main().catch((error) => {
	process.stdout.write(JSON.stringify({ error: String(error) }) + '\n');
	process.exit(1);
});
