#!/usr/bin/env node
// Log view benchmark: drives the built page (preview mode, mock core) in headless Chromium and
// prints medians of
//   1. the time to open a detail panel whose command holds 5000 lines (1500 rows in its page),
//      from the click on the card until the panel has updated, plus the next frame's work (see
//      2), after which the rows in view must be there;
//   2. the cost of one "logs" batch of 100 lines while 1500 rows are shown (the oldest 100 rows
//      leave as the new ones arrive): the script time until the log view has updated, and the
//      whole cost: that plus the work of the next frame's animation callbacks (where the view
//      measures its rows and scrolls) and the style and layout still left after them;
//   3. with 5000 lines held, the first keystroke in the filter ("w", which 3 lines in 5 hold),
//      clearing the filter again, "Show N earlier lines" and turning wrapping off, each counted
//      whole as in 2.
// Painting is not counted, nor the wait for the display's next frame.
//
// Run from the repository root after building the page:
//   (cd ui && npm ci && npm run build) && node bench/log_view_bench.mjs [--runs N] [--batches N]
// Chromium comes from OSTREL_CHROMIUM or PATH (Debian's chromium package).
import { createServer } from 'node:http';
import { readFile, access } from 'node:fs/promises';
import { constants } from 'node:fs';
import { extname, join, normalize, delimiter } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const root = fileURLToPath(new URL('..', import.meta.url));
// OSTREL_UI_DIST names another built page, to compare two builds on the same machine.
const dist = process.env.OSTREL_UI_DIST ?? join(root, 'ui', 'dist');
const require = createRequire(join(root, 'ui', 'package.json'));
const { chromium } = require('playwright-core');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
const RUNS = option('--runs', 15);
const BATCHES = option('--batches', 40);
const API_ID = 'c9e4f1a2-6d3b-4b57-a0e8-1f7c6d5b4a04'; // "Orders API", idle in the opening scene

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };

function serve() {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = join(dist, path.endsWith('/') ? `${path}index.html` : path);
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function findChromium() {
  if (process.env.OSTREL_CHROMIUM) return process.env.OSTREL_CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      try {
        await access(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch {
        // not here
      }
    }
  }
  throw new Error('Chromium not found: install it or set OSTREL_CHROMIUM');
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// Runs in the page: helpers to reach into the shadow roots and to make lines.
function pageHelpers() {
  const deep = (selector, from = document) => {
    const found = from.querySelector(selector);
    if (found) return found;
    for (const el of from.querySelectorAll('*')) {
      if (el.shadowRoot) {
        const inner = deep(selector, el.shadowRoot);
        if (inner) return inner;
      }
    }
    return null;
  };
  const E = '\x1b';
  const makeLines = (from, n) =>
    Array.from({ length: n }, (_, i) => {
      const k = from + i;
      const text =
        k % 5 === 0
          ? `${E}[32m[vite]${E}[0m hmr update ${E}[2m/src/components/Widget${k}.tsx${E}[22m (x${k % 7})`
          : k % 5 === 1
            ? `GET /api/orders/${k}?include=lines,customer 200 in ${(k * 7) % 400}ms`
            : k % 5 === 2
              ? `${E}[1;31merror${E}[0m TS2339: Property 'item${k}' does not exist on type 'Order'.`
              : `info: request ${k} handled by worker ${k % 8}; cache ${k % 3 ? 'hit' : 'miss'}`;
      return { kind: k % 9 === 4 ? 'e' : 'o', text };
    });
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  // Times `act` until `updated()` holds, then the next frame's work: the animation callbacks that
  // the update requested run between one requested before `act` and one requested after it, and
  // the latter lays out whatever is left. Call it right after a frame, so none comes in between.
  const timed = async (act, updated) => {
    let frameStart = 0;
    requestAnimationFrame(() => (frameStart = performance.now()));
    const t0 = performance.now();
    act();
    await updated();
    const update = performance.now() - t0;
    const frameEnd = await new Promise((resolve) =>
      requestAnimationFrame(() => {
        void document.body.offsetHeight; // lays out the whole document, shadow trees included
        resolve(performance.now());
      }),
    );
    return { update, whole: update + (frameEnd - frameStart) };
  };
  Object.assign(window, { __bench: { deep, makeLines, frame, timed } });
}

async function openPage(browser, url) {
  const page = await browser.newPage({ viewport: { width: 440, height: 620 } });
  await page.addInitScript(pageHelpers);
  await page.addInitScript(microtaskHelpers);
  await page.goto(url);
  await page.waitForFunction(() => window.__bench.deep('app-command-card') !== null && window.__ostrelMock);
  return page;
}

// Waits, in microtasks only, until `ready()` holds; Lit's updates run as microtasks in between.
function microtaskHelpers() {
  window.__bench.until = async (ready) => {
    for (let i = 0; i < 100_000; i++) {
      if (ready()) return;
      await Promise.resolve();
    }
    throw new Error('the page did not update');
  };
}

async function timeOpenDetail(page) {
  return page.evaluate(async (id) => {
    const { deep, makeLines, frame, until, timed } = window.__bench;
    const lines = makeLines(0, 5000);
    window.__ostrelMock.printBatch(id, lines);
    await frame();
    const card = [...deep('app-command-list').shadowRoot.querySelectorAll('app-command-card')].find(
      (c) => c.dataset.id === id,
    );
    const { whole } = await timed(
      () => card.click(),
      async () => {
        await until(() => deep('app-log-view') !== null);
        await deep('app-log-view').updateComplete;
      },
    );
    // The view may put its rows in only once it knows its size, in that frame: by now they are.
    const want = lines[4999].text.replace(/\x1b\[[0-9;]*m/g, '');
    if (deep('app-log-view').shadowRoot.querySelector('.row:last-child .x')?.textContent !== want) {
      throw new Error('the last line is not shown after the first frame');
    }
    return whole;
  }, API_ID);
}

async function timeBatches(page, batches) {
  return page.evaluate(
    async ([id, n]) => {
      const { deep, makeLines, frame, until, timed } = window.__bench;
      const view = deep('app-log-view');
      const update = [];
      const whole = [];
      let next = 100_000;
      for (let i = 0; i < n; i++) {
        await frame();
        const lines = makeLines(next, 100);
        next += 100;
        const lastRow = () => view.shadowRoot.querySelector('.row:last-child .x')?.textContent;
        const want = lines[99].text.replace(/\x1b\[[0-9;]*m/g, '');
        const times = await timed(
          () => window.__ostrelMock.printBatch(id, lines),
          async () => {
            await until(() => lastRow() === want);
            await view.updateComplete;
          },
        );
        update.push(times.update);
        whole.push(times.whole);
      }
      const shown = view.shadowRoot.querySelector('.more')?.textContent;
      return { update, whole, shown };
    },
    [API_ID, batches],
  );
}

// One user step each, on the view holding 5000 lines; each counted whole (see `timed`).
async function timeInteractions(page) {
  return page.evaluate(async () => {
    const { deep, frame, timed } = window.__bench;
    const view = deep('app-log-view');
    const root = view.shadowRoot;
    const step = async (act) => {
      await frame();
      return (await timed(act, () => view.updateComplete)).whole;
    };
    const input = root.querySelector('.filter input');
    const type = (value) => () => {
      input.value = value;
      input.dispatchEvent(new InputEvent('input', { bubbles: true, composed: true }));
    };
    const filter = await step(type('w'));
    const clear = await step(type(''));
    const earlier = await step(() => root.querySelector('.more').click());
    const unwrap = await step(() => root.querySelector('.tool[title="Wrap long lines"]').click());
    return { filter, clear, earlier, unwrap };
  });
}

const server = await serve();
const url = `http://127.0.0.1:${server.address().port}/`;
const launchArgs = ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'];
if (process.getuid?.() === 0) launchArgs.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: await findChromium(), headless: true, args: launchArgs });

try {
  const openTimes = [];
  const updateTimes = [];
  const wholeTimes = [];
  const steps = { filter: [], clear: [], earlier: [], unwrap: [] };
  for (let run = 0; run < RUNS; run++) {
    const page = await openPage(browser, url);
    openTimes.push(await timeOpenDetail(page));
    const { update, whole, shown } = await timeBatches(page, BATCHES);
    // 5000 lines held, the newest 1500 in the page.
    if (shown !== 'Show 3500 earlier lines') throw new Error(`unexpected page of lines: ${shown}`);
    for (const [name, ms] of Object.entries(await timeInteractions(page))) steps[name].push(ms);
    // The first batches warm up the code paths; keep the steady state.
    updateTimes.push(...update.slice(5));
    wholeTimes.push(...whole.slice(5));
    await page.close();
  }
  const ms = (v) => `${v.toFixed(2)} ms`;
  console.log(`log view benchmark (${RUNS} runs, ${BATCHES} batches of 100 lines each)`);
  console.log(`  open detail panel with 5000 lines:              median ${ms(median(openTimes))}`);
  console.log(`  "logs" batch of 100 lines, 1500 rows shown, following the end:`);
  console.log(`    until the log view has updated:              median ${ms(median(updateTimes))}`);
  console.log(`    whole, with the next frame's work:           median ${ms(median(wholeTimes))}`);
  console.log(`  with 5000 lines held, whole, with the next frame's work:`);
  console.log(`    first filter keystroke ("w", 3 lines in 5):  median ${ms(median(steps.filter))}`);
  console.log(`    clearing the filter:                         median ${ms(median(steps.clear))}`);
  console.log(`    "Show 3500 earlier lines":                   median ${ms(median(steps.earlier))}`);
  console.log(`    turning wrapping off:                        median ${ms(median(steps.unwrap))}`);
} finally {
  await browser.close();
  server.close();
}
