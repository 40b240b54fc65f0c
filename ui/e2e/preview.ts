// Opens the built page in preview mode the way a user meets it, with the few stand-ins a browser
// test needs: the clipboard is recorded, confirm boxes are answered from a queue, and the preview's
// console menus choose from a queue as the native menu would.
import { expect, inject } from 'vitest';
import type { Browser, Locator, Page } from 'playwright-core';
import { mkdirSync } from 'node:fs';

export { DEMO_IDS as DEMO } from '../src/mock/demo.js';

export interface Preview {
  page: Page;
  /** Messages of the confirm boxes shown so far. */
  dialogs: string[];
  /** Answers for the next confirm boxes (true = OK) and prompts (the text typed, or false to
   * cancel); an empty queue answers OK (a prompt with its default text). */
  answers: (boolean | string)[];
  /** Errors thrown in the page or logged to its console (a policy violation, say). */
  errors: string[];
  /** Closes the page and checks that it logged no error. */
  close(): Promise<void>;
}

interface PreviewWindow {
  __copied: string[];
  __menus: string[][];
  __menuPicks: string[];
  __ostrelMenuPick?: (texts: string[]) => string | null;
  __ostrelMock: { printBatch(id: string, lines: { kind: string; text: string }[]): void };
}

/** Opens the preview; `storage` seeds local storage before the first load only (not on reload). */
export async function openPreview(browser: Browser, storage: Record<string, string> = {}): Promise<Preview> {
  // A dark desktop: the "System" theme shows its dark side, which the tests' colours expect.
  const context = await browser.newContext({ viewport: { width: 440, height: 620 }, colorScheme: 'dark' });
  await context.addInitScript((seed: Record<string, string>) => {
    if (!sessionStorage.getItem('e2e-seeded')) {
      for (const [key, value] of Object.entries(seed)) localStorage.setItem(key, value);
      sessionStorage.setItem('e2e-seeded', '1');
    }
    const w = window as unknown as PreviewWindow;
    w.__copied = [];
    w.__menus = [];
    w.__menuPicks = [];
    w.__ostrelMenuPick = (texts) => {
      w.__menus.push(texts);
      return w.__menuPicks.shift() ?? null;
    };
    navigator.clipboard.writeText = async (text: string) => {
      w.__copied.push(text);
    };
  }, storage);
  const page = await context.newPage();
  const preview: Preview = {
    page,
    dialogs: [],
    answers: [],
    errors: [],
    close: async () => {
      await context.close();
      expect(preview.errors).toEqual([]);
    },
  };
  page.on('pageerror', (error) => preview.errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') preview.errors.push(message.text());
  });
  page.on('dialog', (dialog) => {
    preview.dialogs.push(dialog.message());
    const answer = preview.answers.shift() ?? true;
    void (answer === false ? dialog.dismiss() : dialog.accept(typeof answer === 'string' ? answer : undefined));
  });
  await page.goto(inject('baseUrl'));
  return preview;
}

const exactly = (text: string) => new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);

/** The card of the command with exactly this name. */
export function card(page: Page, name: string): Locator {
  return page.locator('app-command-card:not(.floating)').filter({ has: page.locator('.name', { hasText: exactly(name) }) });
}

/** An open panel's element (not one sliding out). */
export function panel(page: Page, tag: 'app-command-detail' | 'app-command-editor' | 'app-import-panel'): Locator {
  return page.locator(`.panel:not(.leaving) > ${tag}`);
}

/** The names on the cards, top to bottom. */
export function cardNames(page: Page): Promise<string[]> {
  return page.locator('app-command-list app-command-card:not(.floating) .name').allTextContents();
}

/** The text of every visible toast. */
export function toasts(page: Page): Promise<string[]> {
  return page.locator('app-toasts').evaluate((el) =>
    [...(el.shadowRoot?.querySelectorAll('.toast:not(.leaving)') ?? [])].map((t) => t.textContent?.trim() ?? ''),
  );
}

export function copied(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as PreviewWindow).__copied);
}

export function menus(page: Page): Promise<string[][]> {
  return page.evaluate(() => (window as unknown as PreviewWindow).__menus);
}

/** The item the next console menu chooses. */
export function pickNextMenuItem(page: Page, text: string): Promise<void> {
  return page.evaluate((t) => void (window as unknown as PreviewWindow).__menuPicks.push(t), text);
}

/** Prints lines for a command through the mock core, as one "logs" batch. */
export function printLines(page: Page, id: string, lines: { kind: string; text: string }[]): Promise<void> {
  // Resolves once the page has drawn two frames with the lines: a log view that follows the end
  // settles in the next frame, and a test's own scroll in that same frame would race with it.
  return page.evaluate(
    async ([i, l]) => {
      (window as unknown as PreviewWindow).__ostrelMock.printBatch(i, l);
      for (let n = 0; n < 2; n++) await new Promise((resolve) => requestAnimationFrame(resolve));
    },
    [id, lines] as const,
  );
}

/** The commands as the mock stored them. */
export function storedCommands(page: Page): Promise<{ id: string; name: string; group: string; [k: string]: unknown }[]> {
  return page.evaluate(() => JSON.parse(localStorage.getItem('mock-commands') ?? '[]'));
}

/** Drags a card with the mouse, in small steps, so that its centre ends at `toY`. */
export async function dragCard(page: Page, from: Locator, toY: number): Promise<void> {
  const box = (await from.boundingBox())!;
  const x = box.x + box.width / 2;
  const startY = box.y + box.height / 2;
  await page.mouse.move(x, startY);
  await page.mouse.down();
  const steps = 20;
  for (let i = 1; i <= steps; i++) {
    await page.mouse.move(x, startY + ((toY - startY) * i) / steps);
    await frames(page, 1);
  }
  // The list moves the slot once per animation frame; let it settle before letting go.
  await page.evaluate(async () => {
    const slotPlace = () => {
      const list = document.querySelector('app-root')?.shadowRoot?.querySelector('app-command-list');
      const slot = list?.shadowRoot?.querySelector('.slot');
      if (!slot) return 'none';
      return `${slot.parentElement?.dataset['group']}:${[...slot.parentElement!.children].indexOf(slot)}`;
    };
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    let last = slotPlace();
    for (let same = 0, n = 0; same < 3 && n < 200; n++) {
      await frame();
      const now = slotPlace();
      same = now === last ? same + 1 : 0;
      last = now;
    }
  });
  await page.mouse.up();
}

/** Waits for the page to draw `n` frames. */
export function frames(page: Page, n: number): Promise<void> {
  return page.evaluate(async (count) => {
    for (let i = 0; i < count; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
  }, n);
}

/** Screenshots for looking at; kept out of git. */
export async function screenshot(page: Page, name: string): Promise<void> {
  const dir = new URL('./screenshots/', import.meta.url).pathname;
  mkdirSync(dir, { recursive: true });
  // Let colour transitions finish so the picture shows the settled state.
  await page.waitForTimeout(400);
  await page.screenshot({ path: `${dir}${name}.png` });
}
