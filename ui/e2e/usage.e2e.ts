// What running commands use: the detail's usage row and port chips, the card's port, and the
// chips that open a command's page, in the preview and inside a stand-in shell.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './browser.js';
import { installFakeShell, type FakeShellWindow } from './fake-shell.js';
import { card, openPreview, panel } from './preview.js';

let browser: Browser;

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

const detail = (page: Page) => panel(page, 'app-command-detail');
const meta = (page: Page, name: string) => card(page, name).locator('.meta').textContent();
const chips = (page: Page) => detail(page).locator('.usage .port').allTextContents();

describe('usage', () => {
  it('shows the preview dev server’s figures, ports and port on its card, and opens its page', async () => {
    const { page, close } = await openPreview(browser);
    await card(page, 'Web dev server').waitFor();
    // The first usage event may come before the opening scene has started it, so up to 2 s later.
    await expect.poll(() => meta(page, 'Web dev server'), { timeout: 5000 }).toMatch(/^:5173 · \d+s$/);
    // Not started: nothing on the card's side.
    expect(await card(page, 'Orders API').locator('.meta').count()).toBe(0);

    await card(page, 'Web dev server').click();
    const row = detail(page).locator('.usage .figures');
    await expect.poll(() => row.textContent()).toMatch(/^\d\.\d% CPU · 1[45]\d MB · 4 processes$/);
    expect((await chips(page)).map((t) => t.trim())).toEqual(['localhost:5173', 'localhost:24678 (udp)']);
    // Only the TCP port is a link.
    expect(await detail(page).locator('.usage button.port').count()).toBe(1);

    await page.evaluate(() => {
      const w = window as unknown as { __opened: unknown[][] };
      w.__opened = [];
      window.open = (...args: unknown[]) => {
        w.__opened.push(args);
        return null;
      };
    });
    await detail(page).locator('.usage button.port').click();
    expect(await page.evaluate(() => (window as unknown as { __opened: unknown[][] }).__opened)).toEqual([
      ['http://localhost:5173/', '_blank', 'noopener'],
    ]);

    // Stopped, it drops its figures and the card its port.
    await detail(page).getByRole('button', { name: 'Stop', exact: true }).click();
    await expect.poll(() => detail(page).locator('.usage').count()).toBe(0);
    await detail(page).getByRole('button', { name: 'Back' }).click();
    await expect.poll(() => meta(page, 'Web dev server')).toBe('stopped · just now');
    await close();
  });

  it('inside the shell, watches while shown and opens only a local HTTP port through openUrl', async () => {
    const context = await browser.newContext({ viewport: { width: 440, height: 620 } });
    const page = await context.newPage();
    await page.addInitScript(installFakeShell, { platform: 'linux' as const, version: '0.4.0' });
    await page.goto(inject('baseUrl'));
    await card(page, 'Web').waitFor();
    const calls = () => page.evaluate(() => (window as unknown as FakeShellWindow).__shell.calls);
    await expect.poll(async () => (await calls()).filter((c) => c.bridge === 'watch_usage')).toEqual([
      { bridge: 'watch_usage', args: { on: true } },
    ]);

    await page.evaluate(() =>
      (window as unknown as FakeShellWindow).__ostrelEvent('usage', [
        {
          id: 'a1',
          cpu: 12.34,
          memory: 1.5 * 1024 ** 3,
          processes: 1,
          ports: [
            { proto: 'tcp', address: '0.0.0.0', port: 8080 },
            { proto: 'tcp', address: '::', port: 8080 },
            { proto: 'tcp', address: '192.168.1.4', port: 9000 },
            { proto: 'tcp', address: '127.0.0.1', port: 5432 },
          ],
        },
      ]),
    );
    await expect.poll(() => meta(page, 'Web')).toMatch(/^:8080 · \d+s$/);
    await card(page, 'Web').click();
    await expect.poll(() => detail(page).locator('.usage .figures').textContent()).toBe('12% CPU · 1.5 GB · 1 process');
    expect((await chips(page)).map((t) => t.trim())).toEqual(['localhost:8080', '192.168.1.4:9000', 'localhost:5432']);
    const links = detail(page).locator('.usage button.port');
    expect(await links.allTextContents().then((t) => t.map((x) => x.trim()))).toEqual(['localhost:8080']);
    await links.click();
    await expect
      .poll(async () => (await calls()).filter((c) => c.shell === 'openUrl'))
      .toEqual([{ shell: 'openUrl', url: 'http://localhost:8080/' }]);
    await context.close();
  });
});
