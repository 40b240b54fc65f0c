import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchBrowser } from './browser.js';
import { cardNames, openPreview, panel, pickNextMenuItem, storedCommands, toasts } from './preview.js';

let browser: Browser;

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

describe('the import panel', () => {
  it('scans a folder, leaves what the list has unticked, and adds the chosen ones at the end', async () => {
    const mine = { id: 'x1', name: 'Dev server', command: 'pnpm run dev', cwd: '/src/shop', shell: 'cmd', group: 'shop', color: '', env: '', notes: '', autoRestart: false, runOnStartup: false, inTerminal: false };
    const preview = await openPreview(browser, { 'mock-commands': JSON.stringify([mine]) });
    const { page } = preview;
    await page.getByText('Dev server', { exact: true }).waitFor();
    await pickNextMenuItem(page, 'Import commands…');
    await page.locator('.win-btn[title="Menu"]').click();
    const importPanel = panel(page, 'app-import-panel');
    await importPanel.locator('h1', { hasText: 'Import commands' }).waitFor();

    preview.answers.push('/src/shop');
    await importPanel.getByRole('button', { name: 'From a folder…' }).click();
    await importPanel.getByText('Procfile: expected `name: command` at line 3').waitFor();
    const boxes = importPanel.getByRole('checkbox');
    await expect.poll(() => boxes.count()).toBe(3);
    expect(await boxes.evaluateAll((els) => els.map((e) => (e as HTMLInputElement).checked))).toEqual([false, true, true]);
    await importPanel.getByText('dev · already in the list').waitFor();
    await boxes.nth(2).uncheck();
    await importPanel.getByRole('button', { name: 'Add 1 command' }).click();

    await expect.poll(() => toasts(page)).toContain('Added 1 command');
    await expect.poll(() => panel(page, 'app-import-panel').count()).toBe(0);
    const stored = await storedCommands(page);
    expect(stored.map((c) => c.command)).toEqual(['pnpm run dev', 'pnpm run test']);
    expect(stored[1]).toMatchObject({ cwd: '/src/shop', group: 'shop', name: 'pnpm run test' });
    expect(await cardNames(page)).toContain('pnpm run test');
    await preview.close();
  });

  it('brings in the ssh tunnels kept alive and restarted after sleep', async () => {
    const preview = await openPreview(browser, { 'mock-commands': '[]' });
    const { page } = preview;
    await page.getByText('No commands yet').waitFor();
    await pickNextMenuItem(page, 'Import commands…');
    await page.locator('.win-btn[title="Menu"]').click();
    const importPanel = panel(page, 'app-import-panel');
    await importPanel.getByRole('button', { name: 'From ~/.ssh/config' }).click();
    await importPanel.getByRole('button', { name: 'Add 1 command' }).click();
    await expect.poll(() => storedCommands(page)).toHaveLength(1);
    expect((await storedCommands(page))[0]).toMatchObject({
      command: 'ssh -N prod-db',
      group: 'Tunnels',
      autoRestart: true,
      restartOnResume: true,
    });
    await preview.close();
  });
});
