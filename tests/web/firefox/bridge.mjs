// Firefox for the web suite: the system's Firefox started by puppeteer-core over WebDriver
// BiDi, driven by the Python tests through one JSON request a line on standard input and
// one answer a line on standard output.
//   node bridge.mjs MODULES FIREFOX DOWNLOADS WIDTH HEIGHT
// MODULES is the node_modules folder that holds puppeteer-core (installed by npm ci from
// this folder's lock file), DOWNLOADS the folder that Firefox saves downloads in.
import { createRequire } from 'node:module';
import readline from 'node:readline';

const [modules, firefox, downloads, width, height] = process.argv.slice(2);
const puppeteer = createRequire(modules + '/')('puppeteer-core');

const browser = await puppeteer.launch({
  browser: 'firefox',
  executablePath: firefox,
  headless: true,
  protocol: 'webDriverBiDi',
  extraPrefsFirefox: {
    // A download goes straight into the test's folder, never asking where or whether.
    'browser.download.folderList': 2,
    'browser.download.dir': downloads,
    'browser.download.useDownloadDir': true,
    'browser.download.always_ask_before_handling_new_types': false,
    'browser.download.start_downloads_in_tmp_dir': false,
    'browser.download.alwaysOpenPanel': false,
    'browser.download.panel.shown': true,
  },
});
const page = (await browser.pages())[0] || (await browser.newPage());
await page.setViewport({ width: Number(width), height: Number(height) });

// Every URL the page asked for, for the tests that show that none left.
let requested = [];
page.on('request', (request) => requested.push(request.url()));

// A script as selenium runs it: a function body with its arguments in `arguments`.
const asFunction = (source, args) =>
  `(function () {\n${source}\n}).apply(null, ${JSON.stringify(args || [])})`;

async function act(request) {
  switch (request.op) {
    case 'open':
      await page.goto(request.url, { waitUntil: 'load' });
      return null;
    case 'script':
      return await page.evaluate(asFunction(request.source, request.args));
    case 'viewport':
      await page.setViewport({ width: request.width, height: request.height });
      return null;
    case 'upload': {
      const input = await page.$(request.selector);
      await input.uploadFile(request.path);
      return null;
    }
    case 'type': {
      await page.$eval(request.selector, (field) => {
        field.value = '';
      });
      if (request.text) await page.type(request.selector, request.text);
      return null;
    }
    case 'keys':
      // Each press is a key name as puppeteer knows it, with the modifiers held around it.
      for (const { key, modifiers } of request.presses) {
        for (const modifier of modifiers) await page.keyboard.down(modifier);
        await page.keyboard.press(key);
        for (const modifier of [...modifiers].reverse()) await page.keyboard.up(modifier);
      }
      return null;
    case 'click': {
      const elements = await page.$$(request.selector);
      await elements[request.index || 0].click();
      return null;
    }
    case 'screenshot':
      await page.screenshot({ path: request.path });
      return null;
    case 'requests': {
      const urls = requested;
      requested = [];
      return urls;
    }
    case 'quit':
      await browser.close();
      return null;
    default:
      throw new Error('unknown request ' + request.op);
  }
}

const lines = readline.createInterface({ input: process.stdin });
process.stdout.write(JSON.stringify({ ok: true, value: await browser.version() }) + '\n');
for await (const line of lines) {
  const request = JSON.parse(line);
  let answer;
  try {
    answer = { ok: true, value: (await act(request)) ?? null };
  } catch (e) {
    answer = { ok: false, error: String(e && e.stack ? e.stack : e) };
  }
  process.stdout.write(JSON.stringify(answer) + '\n');
  if (request.op === 'quit') break;
}
process.exit(0);
