// Keyboard and focus in the preview: panels own the keyboard, toasts stay off the controls.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './browser.js';
import { DEMO, card, cardNames, openPreview, panel, storedCommands, toasts } from './preview.js';

let browser: Browser;

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

/** Where the focus is: the focused element's tag and class, and the tags of its shadow hosts. */
function focused(page: Page): Promise<{ element: string; hosts: string[]; id: string | null }> {
  return page.evaluate(() => {
    let el = document.activeElement;
    while (el?.shadowRoot?.activeElement) el = el.shadowRoot.activeElement;
    const hosts: string[] = [];
    for (let root = el?.getRootNode(); root instanceof ShadowRoot; root = root.host.getRootNode()) {
      hosts.push(root.host.tagName.toLowerCase());
    }
    const element = el ? `${el.tagName.toLowerCase()}${el.classList.length ? '.' + [...el.classList].join('.') : ''}` : 'none';
    return { element, hosts, id: (el as HTMLElement | null)?.dataset?.['id'] ?? null };
  });
}

describe('panels and the keyboard', () => {
  it('a detail panel takes the focus, keeps the list out of reach, and gives the focus back', async () => {
    const { page, close } = await openPreview(browser);
    const web = card(page, 'Web dev server');
    await web.waitFor();
    await web.focus();
    await page.keyboard.press('Enter');
    const detail = panel(page, 'app-command-detail');
    await detail.waitFor();
    await expect.poll(async () => (await focused(page)).element).toBe('button.icon-btn.back');

    // Shift+Tab twice and Space once stopped the command under the panel; now the keys stay
    // in the panel and the title bar.
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Space');
    for (let i = 0; i < 25; i++) {
      const where = await focused(page);
      expect(where.hosts).not.toContain('app-command-list');
      // The search box is the frame's own input.
      expect(where.element === 'input' && where.hosts.length === 1).toBe(false);
      await page.keyboard.press('Tab');
    }
    await page.waitForTimeout(400);
    expect(await web.getAttribute('state')).toBe('running');

    // (Escape inside the log filter only clears the filter.)
    await detail.locator('.back').focus();
    await page.keyboard.press('Escape');
    await detail.waitFor({ state: 'detached' });
    await expect.poll(() => focused(page)).toMatchObject({ element: 'app-command-card', id: DEMO.devServer });
    await close();
  });

  it('the editor takes the focus in its command box and gives it back to the button that opened it', async () => {
    const { page, close } = await openPreview(browser);
    await card(page, 'Orders API').click();
    const detail = panel(page, 'app-command-detail');
    await detail.getByRole('button', { name: 'Edit' }).click();
    const editor = panel(page, 'app-command-editor');
    await editor.waitFor();
    await expect.poll(async () => (await focused(page)).element).toBe('textarea.command.mono');
    expect((await focused(page)).hosts[0]).toBe('app-command-editor');
    await page.keyboard.press('Escape');
    await editor.waitFor({ state: 'detached' });
    await expect.poll(() => focused(page)).toMatchObject({ element: 'button.icon-btn', hosts: ['app-command-detail', 'app-root'] });
    // The list is reachable again once the last panel closes.
    await page.keyboard.press('Escape');
    await detail.waitFor({ state: 'detached' });
    await expect.poll(() => focused(page)).toMatchObject({ element: 'app-command-card', id: DEMO.api });
    expect(await page.locator('.content[inert], .search-row[inert]').count()).toBe(0);
    await close();
  });

  it('the list under an open panel is not drawn, and is back where it was as the panel leaves', async () => {
    const { page, close } = await openPreview(browser);
    await page.setViewportSize({ width: 440, height: 320 });
    await card(page, 'Web dev server').waitFor();
    const names = await cardNames(page);
    const last = card(page, names[names.length - 1]!);
    const id = await last.getAttribute('data-id');
    const content = page.locator('main.content');
    const scrolled = await content.evaluate((el) => {
      el.scrollTop = el.scrollHeight;
      return el.scrollTop;
    });
    expect(scrolled).toBeGreaterThan(0);
    await last.click();
    await panel(page, 'app-command-detail').waitFor();
    // Once the panel has slid in, the list under it is not rendered, its animations included.
    await expect.poll(() => last.evaluate((el) => el.checkVisibility())).toBe(false);

    // The frame in which the panel starts to slide out shows the list again, scrolled as it was.
    const leaving = await page.evaluate(async () => {
      const root = document.querySelector('app-root')!;
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      await root.updateComplete;
      const shadow = root.shadowRoot!;
      const cards = shadow.querySelector('app-command-list')!.shadowRoot!.querySelectorAll('app-command-card');
      return {
        leaving: shadow.querySelectorAll('.panel.leaving').length,
        drawn: [...cards].every((c) => c.checkVisibility()),
        scrollTop: shadow.querySelector('.content')!.scrollTop,
      };
    });
    expect(leaving).toEqual({ leaving: 1, drawn: true, scrollTop: scrolled });
    await page.locator('.panel').waitFor({ state: 'detached' });
    await expect.poll(() => focused(page)).toMatchObject({ element: 'app-command-card', id });
    expect(await content.evaluate((el) => el.scrollTop)).toBe(scrolled);
    await close();
  });

  it('a toast stands above the editor footer: Save under a fresh toast saves', async () => {
    const { page, close } = await openPreview(browser);
    await card(page, 'Orders API').waitFor();
    await page.getByTitle('New command (Ctrl+N)').click();
    const editor = panel(page, 'app-command-editor');
    const save = editor.getByRole('button', { name: 'Save', exact: true });
    await save.click();
    await expect.poll(() => toasts(page)).toEqual(['Enter a command first']);
    const toast = page.locator('app-toasts .toast');
    const footer = editor.locator('.footer');
    expect((await toast.boundingBox())!.y + (await toast.boundingBox())!.height).toBeLessThanOrEqual((await footer.boundingBox())!.y);

    await editor.locator('textarea').first().fill('npm run storybook');
    // A plain click at the button's place: nothing may stand over it.
    const box = (await save.boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await editor.waitFor({ state: 'detached' });
    await expect.poll(() => toasts(page)).toContain('Added “npm run storybook”');
    await card(page, 'npm run storybook').waitFor();
    await close();
  });
});

describe('access', () => {
  it('names a card by its command and state, and describes it by its status and command', async () => {
    const { page, close } = await openPreview(browser);
    const web = card(page, 'Web dev server');
    await web.waitFor();
    expect(await web.getAttribute('role')).toBe('button');
    await expect.poll(() => web.getAttribute('aria-label')).toBe('Web dev server, Running');
    expect(await web.getAttribute('aria-description')).toMatch(/^\ds, npm run dev$/);
    await expect.poll(() => card(page, 'Postgres port-forward').getAttribute('aria-label')).toBe('Postgres port-forward, Restarting');
    expect(await card(page, 'Orders API').getAttribute('aria-label')).toBe('Orders API, Not started');
    await close();
  });

  it('"Run with" and "Color" are one Tab stop each, and the arrow keys choose', async () => {
    const { page, close } = await openPreview(browser);
    await card(page, 'Orders API').click();
    await panel(page, 'app-command-detail').getByRole('button', { name: 'Edit' }).click();
    const editor = panel(page, 'app-command-editor');
    const shells = editor.locator('.segmented [role="radio"]');
    await shells.first().waitFor();
    const checkedShell = () => editor.locator('.segmented [aria-checked="true"]').textContent();
    const before = (await checkedShell())!.trim();
    // From the name field, Tab lands on the checked option only.
    await editor.locator('#name').focus();
    await page.keyboard.press('Tab');
    await expect.poll(async () => (await focused(page)).element).toBe('button');
    expect(await page.evaluate(() => {
      let el = document.activeElement;
      while (el?.shadowRoot?.activeElement) el = el.shadowRoot.activeElement;
      return el?.getAttribute('aria-checked');
    })).toBe('true');
    await page.keyboard.press('ArrowRight');
    await expect.poll(async () => (await checkedShell())!.trim()).not.toBe(before);
    await page.keyboard.press('ArrowLeft');
    await expect.poll(async () => (await checkedShell())!.trim()).toBe(before);
    await page.keyboard.press('Tab');
    await expect.poll(async () => (await focused(page)).element).toMatch(/^input/); // the folder
    expect(await editor.locator('.segmented [tabindex="0"]').count()).toBe(1);

    const swatchStops = editor.locator('.swatches [tabindex="0"]');
    expect(await swatchStops.count()).toBe(1);
    const color = () => editor.locator('.swatches [aria-checked="true"]').getAttribute('aria-label');
    const start = await color();
    await swatchStops.focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await expect.poll(color).not.toBe(start);
    await page.keyboard.press('End');
    await expect.poll(color).toBe('Color #f472b6');
    await page.keyboard.press('ArrowRight');
    await expect.poll(color).toBe('Color #f87171');
    await close();
  });

  it('Alt+Up and Alt+Down move the focused card within its group and store the order', async () => {
    const { page, close } = await openPreview(browser);
    const forward = card(page, 'Postgres port-forward');
    await forward.waitFor();
    const before = await cardNames(page);
    const at = before.indexOf('Postgres port-forward');
    expect(before[at - 1]).toBe('Edge reverse tunnel');
    await forward.focus();
    await page.keyboard.press('Alt+ArrowUp');
    await expect.poll(() => cardNames(page)).toEqual([...before.slice(0, at - 1), 'Postgres port-forward', 'Edge reverse tunnel', ...before.slice(at + 1)]);
    await expect.poll(async () => (await storedCommands(page)).map((c) => c.name).indexOf('Postgres port-forward') <
      (await storedCommands(page)).map((c) => c.name).indexOf('Edge reverse tunnel')).toBe(true);
    expect((await focused(page)).id).toBe(DEMO.portForward);
    // At the top of its group it goes no further; Alt+Down brings it back.
    await page.keyboard.press('Alt+ArrowUp');
    await page.keyboard.press('Alt+ArrowDown');
    await expect.poll(() => cardNames(page)).toEqual(before);
    expect((await focused(page)).id).toBe(DEMO.portForward);
    await close();
  });
});
