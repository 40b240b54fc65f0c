// The detail panel and its log view in the preview.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './browser.js';
import { DEMO, card, copied, openPreview, panel, printLines, screenshot } from './preview.js';

let browser: Browser;

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

const E = '\x1b';
const detail = (page: Page) => panel(page, 'app-command-detail');
const log = (page: Page) => page.locator('app-log-view');
const rows = (page: Page) => log(page).locator('.row');
const statusLine = (page: Page) => detail(page).locator('.status').textContent();
/** The text of the row at the top of the log view, and how far its top sits from the view's. */
const rowInView = (page: Page) =>
  log(page)
    .locator('.body')
    .evaluate((b) => {
      const top = b.getBoundingClientRect().top;
      const row = [...b.querySelectorAll('.row')].find((r) => r.getBoundingClientRect().bottom > top + 1)!;
      return [row.querySelector('.x')!.textContent, Math.round(row.getBoundingClientRect().top - top)];
    });
/** Output lines "row {from}" onwards, n of them. */
const lines = (from: number, n: number) => Array.from({ length: n }, (_, i) => ({ kind: 'o', text: `row ${from + i}` }));

async function openDetail(page: Page, name: string) {
  await card(page, name).click();
  await detail(page).locator('.name', { hasText: name }).waitFor();
  // Until the panel has slid in, its controls move (by fractions of a pixel near the end), and a
  // click on one of them retries with other scroll alignments, which can scroll the log view.
  await detail(page).evaluate((el) => Promise.all(el.parentElement!.getAnimations().map((a) => a.finished)));
}

describe('detail panel', () => {
  it('follows a run: start, status line, stop, and the card alongside', async () => {
    const { page, errors, close } = await openPreview(browser);
    await card(page, 'Orders API').waitFor();
    await openDetail(page, 'Orders API');
    expect(await statusLine(page)).toBe('Not started');
    await detail(page).getByRole('button', { name: 'Run', exact: true }).click();
    await expect.poll(() => statusLine(page)).toMatch(/^Running · \ds( · not ready yet)? · pid \d+$/);
    await log(page).locator('.x', { hasText: 'Started · pid' }).waitFor();
    // Ready a second after the start: the status line drops its "not ready yet", the log says so.
    await expect.poll(() => statusLine(page), { timeout: 5000 }).toMatch(/^Running · \ds · pid \d+$/);
    await log(page).locator('.x', { hasText: /^Ready$/ }).waitFor();
    expect(await detail(page).getByRole('button', { name: 'Restart' }).count()).toBe(1);
    await screenshot(page, 'detail');

    await detail(page).getByRole('button', { name: 'Stop', exact: true }).click();
    await expect.poll(() => statusLine(page)).toMatch(/^Stopped · just now$/);
    await detail(page).getByRole('button', { name: 'Run', exact: true }).waitFor();
    await log(page).locator('.x', { hasText: /^Stopped$/ }).waitFor();

    // Back to the list: the card shows the same.
    await detail(page).getByRole('button', { name: 'Back' }).click();
    await expect.poll(() => detail(page).count()).toBe(0);
    expect(await card(page, 'Orders API').getAttribute('state')).toBe('stopped');
    expect(errors).toEqual([]);
    await close();
  });

  it('shows the opening scene: uptime with restarts, a pending restart, a finished run', async () => {
    const { page, close } = await openPreview(browser);
    await card(page, 'Edge reverse tunnel').waitFor();
    await openDetail(page, 'Edge reverse tunnel');
    await expect.poll(() => statusLine(page)).toMatch(/^Running · 2h 13m · ↻2 · pid \d+$/);
    const chips = await detail(page).locator('.chip').allTextContents();
    expect(chips.map((c) => c.trim())).toEqual(['~', 'cmd', 'Tunnels', 'Keep alive', 'Starts with app']);
    expect(await detail(page).locator('.chip').first().getAttribute('title')).toBe('Home folder');
    expect(await detail(page).locator('.notes').textContent()).toBe('Exposes the local HTTPS server on edge.example.net:8443.');
    await detail(page).getByRole('button', { name: 'Back' }).click();

    await openDetail(page, 'Postgres port-forward');
    await expect.poll(() => statusLine(page)).toMatch(/^Restarting · exit 1 · retry in \ds$/);
    expect(await detail(page).locator('.pill.danger').textContent()).toContain('Cancel');
    // Cancelling the restart leaves it stopped, with the core's notice in its log.
    await detail(page).locator('.pill.danger').click();
    await expect.poll(() => statusLine(page)).toMatch(/^Stopped · just now$/);
    await expect.poll(() => rows(page).last().locator('.x').textContent()).toBe('Auto-restart cancelled');
    await detail(page).getByRole('button', { name: 'Back' }).click();

    await openDetail(page, 'Docker prune');
    expect(await statusLine(page)).toBe('Finished · 26m ago');
    await close();
  });

  it('expands the command on click and copies it without folding it', async () => {
    const { page, close } = await openPreview(browser);
    await card(page, 'Edge reverse tunnel').waitFor();
    await openDetail(page, 'Edge reverse tunnel');
    const block = detail(page).locator('.block');
    const code = detail(page).locator('.code');
    expect(await code.getAttribute('title')).toBe('Click to expand');
    const folded = (await block.boundingBox())!.height;
    await block.click({ position: { x: 40, y: 10 } });
    await expect.poll(async () => (await block.boundingBox())!.height).toBeGreaterThan(folded);
    await detail(page).getByRole('button', { name: 'Copy command' }).click();
    expect(await code.getAttribute('aria-expanded')).toBe('true');
    expect((await copied(page))[0]).toContain('ssh.exe -N -i');
    expect(await detail(page).locator('.copy app-icon').getAttribute('name')).toBe('check');
    await expect.poll(() => detail(page).locator('.copy app-icon').getAttribute('name'), { timeout: 5000 }).toBe('copy');
    expect(await code.getAttribute('aria-expanded')).toBe('true');
    // Another click folds it again.
    await block.click({ position: { x: 40, y: 10 } });
    await expect.poll(() => code.getAttribute('aria-expanded')).toBe('false');
    await close();
  });
});

describe('detail layout', () => {
  const def = (id: string, name: string, color: string, notes = '') => ({
    id, name, command: 'node server.js', cwd: '', shell: 'cmd', group: '', color, env: '', notes,
    autoRestart: false, runOnStartup: false, inTerminal: false,
  });

  it('clamps long notes to four lines until "Show more", and wraps the status line', async () => {
    const notes = Array.from({ length: 60 }, (_, i) => `Note line ${i} with some words to make it wrap sometimes.`).join('\n');
    const long = 'A rather long command name that cannot fit beside the buttons of the header';
    const { page, close } = await openPreview(browser, {
      'mock-commands': JSON.stringify([def('n1', long, '#38bdf8', notes), def('n2', 'Short notes', '', 'One line.')]),
    });
    await card(page, long).click();
    const notesBox = detail(page).locator('.notes');
    const more = detail(page).getByRole('button', { name: 'Show more' });
    await more.waitFor();
    const lineHeight = 12 * 1.5;
    expect((await notesBox.boundingBox())!.height).toBeLessThanOrEqual(4 * lineHeight + 1);
    // The output stays on screen below the clamped notes.
    expect((await log(page).boundingBox())!.y).toBeLessThan(620 - 140);
    await more.click();
    expect((await notesBox.boundingBox())!.height).toBeGreaterThan(50 * lineHeight);
    await detail(page).getByRole('button', { name: 'Show less' }).click();
    expect((await notesBox.boundingBox())!.height).toBeLessThanOrEqual(4 * lineHeight + 1);

    // Running with a pid, the status line takes two lines rather than cutting; the name is cut.
    await detail(page).getByRole('button', { name: 'Run' }).click();
    await expect.poll(() => statusLine(page)).toMatch(/^Running · \ds · pid \d+$/);
    const status = detail(page).locator('.status');
    expect(await status.evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true);
    const name = detail(page).locator('.name');
    expect(await name.evaluate((el) => el.scrollWidth > el.clientWidth && getComputedStyle(el).textOverflow)).toBe('ellipsis');
    await detail(page).getByRole('button', { name: 'Back' }).click();

    await card(page, 'Short notes').click();
    await detail(page).locator('.notes', { hasText: 'One line.' }).waitFor();
    expect(await detail(page).getByRole('button', { name: 'Show more' }).count()).toBe(0);
    await close();
  });

  it('draws an unusable stored colour in the accent, and a too dark one with a readable icon', async () => {
    const { page, close } = await openPreview(browser, {
      'mock-commands': JSON.stringify([def('c1', 'Bad colour', 'red; background: url(x)'), def('c2', 'Dark colour', '#0b0b0c')]),
    });
    const tileColor = (name: string) => card(page, name).locator('.tile').evaluate((el) => [getComputedStyle(el).color, getComputedStyle(el).backgroundColor]);
    await card(page, 'Bad colour').waitFor();
    const accent = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim());
    expect(accent).toBe('#2dd4bf');
    const [bad, badBg] = await tileColor('Bad colour');
    expect(bad).toBe('rgb(45, 212, 191)');
    expect(badBg).not.toBe('rgba(0, 0, 0, 0)');
    // #0b0b0c would vanish on the dark surface: the icon and the run glyph take the text colour.
    const [dark] = await tileColor('Dark colour');
    expect(dark).toBe('rgb(250, 250, 250)');
    expect(await card(page, 'Dark colour').locator('.run').evaluate((el) => getComputedStyle(el).color)).toBe('rgb(250, 250, 250)');
    await close();
  });
});

describe('log view', () => {
  it('pages through 4000 lines, 1500 at a time', async () => {
    const { page, close } = await openPreview(browser);
    await card(page, 'Orders API').waitFor();
    await openDetail(page, 'Orders API');
    expect(await log(page).locator('.none').textContent()).toBe('No output yet');
    await printLines(
      page,
      DEMO.api,
      Array.from({ length: 4000 }, (_, i) => ({ kind: 'o', text: `line ${i + 1}` })),
    );
    await expect.poll(() => log(page).locator('.count').textContent()).toBe('4000');
    const more = log(page).locator('.more');
    await expect.poll(() => more.textContent()).toBe('Show 2500 earlier lines');
    // Following the end: the newest line is in view, and only the rows near the view exist.
    await expect.poll(() => rows(page).last().locator('.x').textContent()).toBe('line 4000');
    expect(await rows(page).count()).toBeLessThan(100);
    const body = log(page).locator('.body');
    const scrollToTop = async () => {
      await body.evaluate((b) => (b.scrollTop = 0));
      await log(page).locator('.latest').waitFor();
    };
    await scrollToTop();
    await expect.poll(async () => (await rowInView(page))[0]).toBe('line 2501');

    await more.click();
    await expect.poll(() => more.textContent()).toBe('Show 1000 earlier lines');
    await scrollToTop();
    await expect.poll(async () => (await rowInView(page))[0]).toBe('line 1001');
    await more.click();
    await expect.poll(() => more.count()).toBe(0);
    await scrollToTop();
    await expect.poll(async () => (await rowInView(page))[0]).toBe('line 1');
    expect(await rows(page).count()).toBeLessThan(100);
    await close();
  });

  it('filters by text without colour codes, copies the matches and clears with Escape', async () => {
    const { page, close } = await openPreview(browser);
    await card(page, 'Orders API').waitFor();
    await openDetail(page, 'Orders API');
    await printLines(page, DEMO.api, [
      { kind: 'o', text: `${E}[31mERROR${E}[0m disk full` },
      { kind: 'o', text: `${E}[33mwarn${E}[0m: slow query` },
      { kind: 'e', text: 'all fine' },
      { kind: 'o', text: 'another WARNING' },
    ]);
    await expect.poll(() => rows(page).count()).toBe(4);
    const filter = log(page).getByPlaceholder('Filter');
    await filter.fill('error');
    await expect.poll(() => rows(page).allTextContents()).toHaveLength(1);
    expect(await rows(page).first().locator('.x').textContent()).toBe('ERROR disk full');
    expect(await log(page).locator('.count').textContent()).toBe('4');

    await filter.fill('warn');
    await expect.poll(() => rows(page).count()).toBe(2);
    await log(page).getByRole('button', { name: 'Copy output' }).click();
    await expect.poll(() => copied(page)).toHaveLength(1);
    expect((await copied(page))[0]).toMatch(/^\d\d:\d\d:\d\d {2}warn: slow query\n\d\d:\d\d:\d\d {2}another WARNING$/);

    await filter.fill('nothing like this');
    await expect.poll(() => log(page).locator('.none').textContent()).toBe('No matching lines');

    // Escape clears the filter and leaves the panel open.
    await filter.press('Escape');
    await expect.poll(() => rows(page).count()).toBe(4);
    expect(await filter.inputValue()).toBe('');
    expect(await detail(page).count()).toBe(1);

    // Clear output empties the view.
    await log(page).getByRole('button', { name: 'Clear output' }).click();
    await expect.poll(() => log(page).locator('.none').textContent()).toBe('No output yet');
    await close();
  });

  it('colours SGR codes from the theme and shows markup and scripts as text', async () => {
    const { page, errors, close } = await openPreview(browser);
    await card(page, 'Orders API').waitFor();
    await openDetail(page, 'Orders API');
    const markup = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script><b>bold?</b>';
    await printLines(page, DEMO.api, [
      { kind: 'o', text: `${E}[1;31mfail${E}[0m ok` },
      { kind: 'o', text: `${E}[38;5;196mred256 ${E}[48;2;10;20;30mbg` },
      { kind: 'o', text: markup },
      { kind: 'o', text: `${E}[31m${markup}` },
    ]);
    await expect.poll(() => rows(page).count()).toBe(4);
    const styles = await rows(page)
      .nth(0)
      .locator('.x > span')
      .evaluateAll((spans) => spans.map((s) => [s.textContent, getComputedStyle(s).color, getComputedStyle(s).fontWeight]));
    expect(styles).toEqual([['fail', 'rgb(248, 113, 113)', '600']]);
    expect(await rows(page).nth(0).locator('.x').textContent()).toBe('fail ok');
    const second = await rows(page)
      .nth(1)
      .locator('.x > span')
      .evaluateAll((spans) => spans.map((s) => [getComputedStyle(s).color, getComputedStyle(s).backgroundColor]));
    expect(second).toEqual([
      ['rgb(255, 0, 0)', 'rgba(0, 0, 0, 0)'],
      ['rgb(255, 0, 0)', 'rgb(10, 20, 30)'],
    ]);
    expect(await rows(page).nth(2).locator('.x').textContent()).toBe(markup);
    expect(await rows(page).nth(3).locator('.x').textContent()).toBe(markup);
    expect(await log(page).locator('img, script, b').count()).toBe(0);
    expect(await page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();

    // Theme colours follow a theme change; explicit rgb values do not.
    await page.evaluate(() => document.documentElement.style.setProperty('--ct-0', '#bf616a'));
    expect(
      await rows(page).nth(0).locator('.x > span').evaluate((s) => getComputedStyle(s).color),
    ).toBe('rgb(191, 97, 106)');
    expect(errors).toEqual([]);
    await close();
  });

  it('follows the end until the user scrolls up 24 px or more, then "Latest" resumes', async () => {
    const { page, close } = await openPreview(browser);
    await card(page, 'Orders API').waitFor();
    await openDetail(page, 'Orders API');
    await printLines(page, DEMO.api, lines(0, 300));
    const body = log(page).locator('.body');
    const gap = () => body.evaluate((b) => b.scrollHeight - b.scrollTop - b.clientHeight);
    await expect.poll(gap).toBeLessThan(1);

    // A little up keeps following: new lines still scroll into view.
    await body.evaluate((b) => b.scrollBy(0, -20));
    await printLines(page, DEMO.api, lines(300, 5));
    await expect.poll(gap).toBeLessThan(1);
    expect(await log(page).locator('.latest').count()).toBe(0);
    // Just inside the 24 px the rows still reach the top of the view (and the page stays
    // responsive: this position once made the view render again and again).
    await body.evaluate((b) => b.scrollBy(0, -23));
    const firstRowBelowTop = () =>
      body.evaluate((b) => b.querySelector('.row')!.getBoundingClientRect().top - b.getBoundingClientRect().top);
    await expect.poll(firstRowBelowTop).toBeLessThanOrEqual(0);
    expect(await log(page).locator('.latest').count()).toBe(0);

    // More stops following: new lines leave the view where it is.
    await body.evaluate((b) => b.scrollBy(0, -200));
    await log(page).locator('.latest').waitFor();
    const before = await rowInView(page);
    await printLines(page, DEMO.api, lines(305, 20));
    await expect.poll(() => log(page).locator('.count').textContent()).toBe('325');
    expect(await rowInView(page)).toEqual(before);
    expect(await gap()).toBeGreaterThan(200);

    await log(page).locator('.latest').click();
    await expect.poll(gap).toBeLessThan(1);
    await expect.poll(() => log(page).locator('.latest').count()).toBe(0);
    await printLines(page, DEMO.api, lines(325, 20));
    await expect.poll(() => log(page).locator('.count').textContent()).toBe('345');
    await expect.poll(gap).toBeLessThan(1);
    await close();
  });

  it('stops following at a wheel up while lines keep coming', async () => {
    const { page, close } = await openPreview(browser);
    await card(page, 'Orders API').waitFor();
    await openDetail(page, 'Orders API');
    await printLines(page, DEMO.api, lines(0, 300));
    const body = log(page).locator('.body');
    const gap = () => body.evaluate((b) => b.scrollHeight - b.scrollTop - b.clientHeight);
    await expect.poll(gap).toBeLessThan(1);
    // A few lines every 30 ms, so that the wheel often meets lines not yet scrolled to.
    await page.evaluate((id) => {
      let n = 1000;
      const w = window as unknown as { __ostrelMock: { printBatch(i: string, l: { kind: string; text: string }[]): void } };
      setInterval(() => w.__ostrelMock.printBatch(id, [{ kind: 'o', text: `row ${n++}` }, { kind: 'o', text: `row ${n++}` }]), 30);
    }, DEMO.api);
    const box = (await body.boundingBox())!;
    await page.mouse.move(box.x + 100, box.y + 100);
    for (let round = 0; round < 3; round++) {
      await page.mouse.wheel(0, -200);
      await log(page).locator('.latest').waitFor({ timeout: 5000 });
      // The lines keep coming; the view stays where the wheel left it.
      const at = await rowInView(page);
      await page.waitForTimeout(100);
      expect(await rowInView(page)).toEqual(at);
      await log(page).locator('.latest').click();
      await expect.poll(gap).toBeLessThan(1);
      await expect.poll(() => log(page).locator('.latest').count()).toBe(0);
    }
    await close();
  });

  it('keeps the lines in view still while scrolled up, as old rows leave and earlier ones come', async () => {
    const { page, close } = await openPreview(browser);
    await card(page, 'Orders API').waitFor();
    await openDetail(page, 'Orders API');
    await printLines(page, DEMO.api, lines(0, 2000));
    const more = log(page).locator('.more');
    await expect.poll(() => more.textContent()).toBe('Show 500 earlier lines');
    const body = log(page).locator('.body');
    const topRow = () => rowInView(page);
    await body.evaluate((b) => (b.scrollTop = b.scrollHeight / 2));
    await log(page).locator('.latest').waitFor();
    const before = await topRow();
    // 100 new lines push the oldest 100 rows out of the page of 1500.
    await printLines(page, DEMO.api, lines(2000, 100));
    await expect.poll(() => more.textContent()).toBe('Show 600 earlier lines');
    expect(await topRow()).toEqual(before);
    // At the top, showing the earlier lines adds rows above, and the view stays on the same lines.
    await body.evaluate((b) => (b.scrollTop = 0));
    const rowTop = (text: string) =>
      body.evaluate((b, t) => {
        const row = [...b.querySelectorAll('.row')].find((r) => r.querySelector('.x')!.textContent === t)!;
        return Math.round(row.getBoundingClientRect().top - b.getBoundingClientRect().top);
      }, text);
    await expect.poll(async () => (await topRow())[0]).toBe('row 600');
    const at = await rowTop('row 600');
    await more.click();
    await expect.poll(() => more.count()).toBe(0);
    await expect.poll(() => rowTop('row 600')).toBe(at);
    await body.evaluate((b) => (b.scrollTop = 0));
    await expect.poll(async () => (await topRow())[0]).toBe('row 0');
    await close();
  });

  it('shows rows of any height wherever the user scrolls, and lands exactly on the end', async () => {
    const { page, close } = await openPreview(browser);
    await card(page, 'Orders API').waitFor();
    await openDetail(page, 'Orders API');
    // Lines from one to about twelve wrapped lines long, so estimates are often wrong.
    const mixed = Array.from({ length: 3000 }, (_, i) => ({ kind: i % 7 === 3 ? 's' : 'o', text: `${i} ` + 'word '.repeat((i * 37) % 120) }));
    await printLines(page, DEMO.api, mixed);
    const body = log(page).locator('.body');
    const gap = () => body.evaluate((b) => b.scrollHeight - b.scrollTop - b.clientHeight);
    await expect.poll(() => rows(page).last().locator('.x').textContent()).toBe(mixed[2999]!.text);
    await expect.poll(gap).toBeLessThan(1);
    // The last row ends at the bottom of the content: nothing is cut off or left over below it.
    const endGap = () =>
      body.evaluate((b) => b.getBoundingClientRect().bottom - b.querySelector('.row:last-child')!.getBoundingClientRect().bottom);
    expect(Math.abs((await endGap()) - 12)).toBeLessThan(1); // the body's bottom padding

    // Anywhere in the middle, the rows in the document cover the whole view, in order.
    const coverage = () =>
      body.evaluate((b) => {
        const view = b.getBoundingClientRect();
        const shown = [...b.querySelectorAll('.row')].map((r) => r.getBoundingClientRect());
        const ordered = shown.every((r, i) => i === 0 || Math.abs(r.top - shown[i - 1]!.bottom) < 3);
        return { covers: shown[0]!.top <= view.top + 1 && shown.at(-1)!.bottom >= view.bottom - 1, ordered, count: shown.length };
      });
    for (const at of [0.1, 0.5, 0.37, 0.8, 0.02]) {
      await body.evaluate((b, f) => (b.scrollTop = f * b.scrollHeight), at);
      await expect.poll(coverage).toMatchObject({ covers: true, ordered: true });
      expect((await coverage()).count).toBeLessThan(150);
    }
    // Turning wrapping off and on keeps the same line at the top of the view.
    const before = (await rowInView(page))[0];
    await log(page).getByRole('button', { name: 'Wrap long lines' }).click();
    await expect.poll(async () => (await rowInView(page))[0]).toBe(before);
    await log(page).getByRole('button', { name: 'Wrap long lines' }).click();
    await expect.poll(async () => (await rowInView(page))[0]).toBe(before);
    await expect.poll(coverage).toMatchObject({ covers: true, ordered: true });
    await close();
  });

  it('hides "Latest" once nothing is left to scroll', async () => {
    const { page, close } = await openPreview(browser);
    await card(page, 'Orders API').waitFor();
    await openDetail(page, 'Orders API');
    await printLines(page, DEMO.api, lines(0, 300));
    const body = log(page).locator('.body');
    await body.evaluate((b) => (b.scrollTop = 0));
    await log(page).locator('.latest').waitFor();
    // Eleven matches fit in the view: it is at the end, and so following again.
    await log(page).getByPlaceholder('Filter').fill('row 29');
    await expect.poll(() => rows(page).count()).toBe(11);
    await log(page).locator('.latest').waitFor({ state: 'detached' });
    await body.evaluate((b) => (b.scrollTop = 0));
    await log(page).getByPlaceholder('Filter').fill('no such line');
    await expect.poll(() => log(page).locator('.none').textContent()).toBe('No matching lines');
    expect(await log(page).locator('.latest').count()).toBe(0);
    // Following again: new lines scroll into view.
    await log(page).getByPlaceholder('Filter').fill('');
    await printLines(page, DEMO.api, lines(300, 5));
    await expect.poll(() => body.evaluate((b) => b.scrollHeight - b.scrollTop - b.clientHeight)).toBeLessThan(1);
    await close();
  });
});
