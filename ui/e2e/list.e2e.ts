// The command list and its cards in the preview, driven with mouse and keyboard.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchBrowser } from './browser.js';
import {
  DEMO,
  card,
  cardNames,
  dragCard,
  menus,
  openPreview,
  pickNextMenuItem,
  screenshot,
  storedCommands,
  toasts,
  panel,
} from './preview.js';
import { stack } from './stack.js';

let browser: Browser;

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

const headings = (page: import('playwright-core').Page) =>
  page.locator('app-command-list .heading').evaluateAll((els) =>
    els.map((el) => `${el.querySelector('.group')?.textContent}:${el.querySelector('.count')?.textContent}`),
  );
/** The saved commands in order, each as "name:group". */
const storedGroups = async (page: import('playwright-core').Page) =>
  (await storedCommands(page)).map((c) => `${c.name}:${c.group}`);

describe('command list', () => {
  it('shows the ungrouped commands first, then groups in name order with live counts', async () => {
    const { page, errors, close } = await openPreview(browser);
    await expect.poll(() => cardNames(page)).toEqual([
      'Docker prune',
      'Web dev server',
      'Orders API',
      'Edge reverse tunnel',
      'Postgres port-forward',
    ]);
    // The dev server runs; the tunnel runs and the port-forward waits to restart: both active.
    await expect.poll(() => headings(page)).toEqual(['Dev:1/2', 'Tunnels:2/2']);
    await expect
      .poll(() => page.locator('app-command-list .count.on').count())
      .toBe(2);
    await screenshot(page, 'list');
    expect(errors).toEqual([]);
    await close();
  });

  it("starts and stops a whole group from its heading's menu", async () => {
    const { page, close } = await openPreview(browser);
    await expect.poll(() => headings(page)).toEqual(['Dev:1/2', 'Tunnels:2/2']);
    const dev = page.locator('app-command-list .heading', { hasText: 'Dev' });
    await pickNextMenuItem(page, 'Start group');
    await dev.click({ button: 'right' });
    // The API is ready a second after it starts; until then the heading counts the ready ones.
    await expect.poll(() => headings(page), { timeout: 5000 }).toEqual(['Dev:2/2', 'Tunnels:2/2']);
    expect((await menus(page)).at(-1)).toEqual(['Start group', 'Stop group', 'Restart group']);
    await pickNextMenuItem(page, 'Stop group');
    await dev.click({ button: 'right' });
    await expect.poll(() => headings(page)).toEqual(['Dev:2', 'Tunnels:2/2']);
    await close();
  });

  it('starts a stack in order, counting the ready ones on the heading and saying who waits for whom', async () => {
    const { page, close } = await openPreview(browser, { 'mock-commands': JSON.stringify(stack()) });
    await expect.poll(() => headings(page)).toEqual(['Stack:3']);
    await pickNextMenuItem(page, 'Start group');
    await page.locator('app-command-list .heading', { hasText: 'Stack' }).click({ button: 'right' });
    const meta = (name: string) => card(page, name).locator('.meta').textContent();
    await expect.poll(() => meta('Web')).toBe('waiting for Orders API');
    expect(await card(page, 'Web').getAttribute('aria-label')).toBe('Web, Waiting for Orders API');
    await expect.poll(() => meta('Orders API')).toBe('waiting for Postgres');
    await screenshot(page, 'stack-starting');
    // Each starts once the one before is ready: a second, then a port, then an output line.
    const seen = new Set<string>();
    await expect
      .poll(
        async () => {
          const [heading] = await headings(page);
          seen.add(heading!);
          return heading;
        },
        { timeout: 10_000, interval: 50 },
      )
      .toBe('Stack:3/3');
    expect(seen).toContain('Stack:2/3 ready');
    expect([...seen].filter((h) => h.endsWith(' ready'))).toEqual(['Stack:0/3 ready', 'Stack:1/3 ready', 'Stack:2/3 ready']);
    expect(await meta('Web')).toMatch(/^\ds$/);
    await close();
  });

  it('filters by words in any field and says when nothing matches', async () => {
    const { page, close } = await openPreview(browser);
    const search = page.getByPlaceholder('Search commands');
    await expect.poll(() => cardNames(page)).toHaveLength(5);
    await search.fill('TUNNEL edge');
    await expect.poll(() => cardNames(page)).toEqual(['Edge reverse tunnel']);
    // A word found only in the notes still matches.
    await search.fill('exposes');
    await expect.poll(() => cardNames(page)).toEqual(['Edge reverse tunnel']);
    await search.fill('dev run');
    await expect.poll(() => cardNames(page)).toEqual(['Web dev server', 'Orders API']);
    await search.fill('<b>zzz</b>');
    await expect
      .poll(() => page.locator('app-command-list .empty-text').textContent())
      .toBe('Nothing matches “<b>zzz</b>”');
    expect(await page.locator('app-command-list b').count()).toBe(0);
    await close();
  });

  it('collapses a group, keeps it collapsed after a reload, and opens it while searching', async () => {
    const { page, close } = await openPreview(browser);
    await expect.poll(() => cardNames(page)).toHaveLength(5);
    const dev = page.locator('app-command-list .heading', { hasText: 'Dev' });
    expect(await dev.getAttribute('aria-expanded')).toBe('true');
    await dev.click();
    await expect.poll(() => cardNames(page)).toEqual(['Docker prune', 'Edge reverse tunnel', 'Postgres port-forward']);
    expect(await dev.getAttribute('aria-expanded')).toBe('false');
    expect(await page.evaluate(() => localStorage.getItem('collapsed-groups'))).toBe('["Dev"]');

    await page.reload();
    await expect.poll(() => cardNames(page)).toEqual(['Docker prune', 'Edge reverse tunnel', 'Postgres port-forward']);
    // A search of only spaces filters nothing but shows every section open.
    const search = page.getByPlaceholder('Search commands');
    await search.fill('  ');
    await expect.poll(() => cardNames(page)).toHaveLength(5);
    await search.fill('');
    await expect.poll(() => cardNames(page)).toHaveLength(3);
    await close();
  });

  it('starts with every group open when "collapsed-groups" is not JSON', async () => {
    const { page, close } = await openPreview(browser, { 'collapsed-groups': '[Dev' });
    await expect.poll(() => cardNames(page)).toHaveLength(5);
    await close();
  });

  it('reorders within a group and moves a card to another group by dragging', async () => {
    const { page, errors, close } = await openPreview(browser);
    await expect.poll(() => cardNames(page)).toHaveLength(5);
    const web = (await card(page, 'Web dev server').boundingBox())!;

    // Orders API above the dev server: only the order changes, stored in section order.
    await dragCard(page, card(page, 'Orders API'), web.y + 5);
    await expect.poll(() => cardNames(page)).toEqual([
      'Docker prune',
      'Orders API',
      'Web dev server',
      'Edge reverse tunnel',
      'Postgres port-forward',
    ]);
    await expect
      .poll(async () => (await storedCommands(page)).map((c) => c.name))
      .toEqual(['Docker prune', 'Orders API', 'Web dev server', 'Edge reverse tunnel', 'Postgres port-forward']);
    // The drop was not a click: no panel opened.
    expect(await panel(page, 'app-command-detail').count()).toBe(0);

    // The port-forward up between the two Dev cards: it joins the group.
    const webNow = (await card(page, 'Web dev server').boundingBox())!;
    await dragCard(page, card(page, 'Postgres port-forward'), webNow.y - 3);
    await expect.poll(() => headings(page)).toEqual(['Dev:2/3', 'Tunnels:1/1']);
    await expect
      .poll(() => storedGroups(page))
      .toEqual([
        'Docker prune:',
        'Orders API:Dev',
        'Postgres port-forward:Dev',
        'Web dev server:Dev',
        'Edge reverse tunnel:Tunnels',
      ]);

    // The tunnel to the very top: into the section without a group, which clears its group.
    const docker = (await card(page, 'Docker prune').boundingBox())!;
    await dragCard(page, card(page, 'Edge reverse tunnel'), docker.y + 5);
    await expect.poll(() => headings(page)).toEqual(['Dev:2/3']);
    await expect
      .poll(() => storedGroups(page))
      .toEqual([
        'Edge reverse tunnel:',
        'Docker prune:',
        'Orders API:Dev',
        'Postgres port-forward:Dev',
        'Web dev server:Dev',
      ]);

    // The order survives a reload (the mock keeps the list in local storage).
    await page.reload();
    await expect.poll(() => cardNames(page)).toEqual([
      'Edge reverse tunnel',
      'Docker prune',
      'Orders API',
      'Postgres port-forward',
      'Web dev server',
    ]);
    expect(errors).toEqual([]);
    await close();
  });

  it('does not drag while searching; a short press still opens the card', async () => {
    const { page, close } = await openPreview(browser);
    await expect.poll(() => cardNames(page)).toHaveLength(5);
    await page.getByPlaceholder('Search commands').fill('api');
    const box = (await card(page, 'Orders API').boundingBox())!;
    await dragCard(page, card(page, 'Orders API'), box.y - 60);
    expect(await page.locator('app-command-list .slot').count()).toBe(0);
    expect((await storedCommands(page)).length).toBe(0); // nothing was ever saved
    await page.getByPlaceholder('Search commands').fill('');
    // Moving less than 5 px is a click.
    const docker = (await card(page, 'Docker prune').boundingBox())!;
    await page.mouse.move(docker.x + 100, docker.y + 20);
    await page.mouse.down();
    await page.mouse.move(docker.x + 103, docker.y + 22);
    await page.mouse.up();
    await panel(page, 'app-command-detail').locator('.name', { hasText: 'Docker prune' }).waitFor();
    await close();
  });

  it('shows the empty state and opens the editor from it', async () => {
    const { page, close } = await openPreview(browser, { 'mock-commands': '[]' });
    await page.getByText('No commands yet').waitFor();
    await page.getByRole('button', { name: 'Add command' }).click();
    await panel(page, 'app-command-editor').locator('h1', { hasText: 'New command' }).waitFor();
    await close();
  });
});

describe('command card', () => {
  it('runs and stops from its button and from the keyboard', async () => {
    const { page, close } = await openPreview(browser);
    const api = card(page, 'Orders API');
    await api.waitFor();
    const button = api.locator('button.run');
    expect(await button.getAttribute('title')).toBe('Run');
    await button.click();
    await expect.poll(() => api.getAttribute('state')).toBe('running');
    expect(await button.getAttribute('title')).toBe('Stop');
    await expect.poll(() => api.locator('.meta').textContent()).toMatch(/^\ds$/);
    // The click on the button did not open the card.
    expect(await panel(page, 'app-command-detail').count()).toBe(0);

    // Space on the focused card toggles it: the card passes through stopping (a short state in
    // the mock, so it is recorded as it happens) to stopped.
    await api.evaluate((el) => {
      const seen: string[] = [];
      (window as unknown as { __states: string[] }).__states = seen;
      new MutationObserver(() => {
        const run = el.shadowRoot!.querySelector<HTMLButtonElement>('button.run')!;
        seen.push(`${el.getAttribute('state')}:${run.disabled ? 'disabled' : 'enabled'}:${run.title}`);
      }).observe(el, { attributes: true, attributeFilter: ['state'] });
    });
    await api.focus();
    await page.keyboard.press(' ');
    await expect.poll(() => api.getAttribute('state')).toBe('stopped');
    expect(await page.evaluate(() => (window as unknown as { __states: string[] }).__states)).toEqual([
      'stopping:disabled:Stopping…',
      'stopped:enabled:Run',
    ]);
    await expect.poll(() => api.locator('.meta').textContent()).toBe('stopped · just now');

    // A restarting card offers to cancel the restart.
    const pf = card(page, 'Postgres port-forward');
    expect(await pf.locator('button.run').getAttribute('title')).toBe('Cancel restart');

    // Enter opens it.
    await api.focus();
    await page.keyboard.press('Enter');
    await panel(page, 'app-command-detail').locator('.name', { hasText: 'Orders API' }).waitFor();
    await close();
  });

  it('offers its menu on right-click; duplicates right below and deletes after asking', async () => {
    const preview = await openPreview(browser);
    const { page } = preview;
    await card(page, 'Orders API').waitFor();

    await pickNextMenuItem(page, 'Duplicate');
    await card(page, 'Orders API').click({ button: 'right' });
    const [menu] = await menus(page);
    expect(menu).toEqual([
      'Show output',
      'Run',
      'Restart',
      'Open in terminal',
      '—',
      'Edit…',
      'Duplicate',
      'Copy command',
      'Clear output',
      '—',
      'Delete…',
    ]);
    await expect.poll(() => cardNames(page)).toEqual([
      'Docker prune',
      'Web dev server',
      'Orders API',
      'Orders API copy',
      'Edge reverse tunnel',
      'Postgres port-forward',
    ]);
    await expect.poll(() => toasts(page)).toContain('Duplicated as “Orders API copy”');

    // The tunnel starts with the app; its copy does not, but keeps everything else.
    await pickNextMenuItem(page, 'Duplicate');
    await card(page, 'Edge reverse tunnel').click({ button: 'right' });
    await card(page, 'Edge reverse tunnel copy').waitFor();
    const stored = await storedCommands(page);
    const original = stored.find((c) => c.id === DEMO.tunnel)!;
    const copy = stored.find((c) => c.name === 'Edge reverse tunnel copy')!;
    expect(copy.id).not.toBe(original.id);
    expect({ ...copy, id: original.id, name: original.name, runOnStartup: true }).toEqual(original);
    expect(copy.runOnStartup).toBe(false);
    expect(stored.map((c) => c.name).indexOf('Edge reverse tunnel copy')).toBe(
      stored.map((c) => c.name).indexOf('Edge reverse tunnel') + 1,
    );

    // Deleting an idle command asks only its name; saying no keeps it.
    preview.answers.push(false);
    await pickNextMenuItem(page, 'Delete…');
    await card(page, 'Orders API copy').click({ button: 'right' });
    await expect.poll(() => preview.dialogs.length).toBe(1);
    expect(preview.dialogs[0]).toBe('Delete “Orders API copy”?');
    expect(await cardNames(page)).toContain('Orders API copy');

    // Deleting a running one says it will be stopped; its open panel closes with it.
    await card(page, 'Edge reverse tunnel').click();
    await panel(page, 'app-command-detail').locator('.name', { hasText: 'Edge reverse tunnel' }).waitFor();
    await pickNextMenuItem(page, 'Delete…');
    await panel(page, 'app-command-detail').getByRole('button', { name: 'More' }).click();
    await expect.poll(() => preview.dialogs.length).toBe(2);
    expect(preview.dialogs[1]).toBe('Delete “Edge reverse tunnel”?\n\nIt is running and will be stopped.');
    await expect.poll(() => panel(page, 'app-command-detail').count()).toBe(0);
    await expect.poll(() => cardNames(page)).not.toContain('Edge reverse tunnel');
    // The detail panel's menu has no "Show output".
    expect((await menus(page)).at(-1)![0]).toBe('Stop');
    await preview.close();
  });

  it('copies its command from the menu', async () => {
    const { page, close } = await openPreview(browser);
    await card(page, 'Web dev server').waitFor();
    await pickNextMenuItem(page, 'Copy command');
    await card(page, 'Web dev server').click({ button: 'right' });
    await expect.poll(() => page.evaluate(() => (window as unknown as { __copied: string[] }).__copied)).toEqual([
      'npm run dev',
    ]);
    await expect.poll(() => toasts(page)).toContain('Command copied');
    await close();
  });
});
