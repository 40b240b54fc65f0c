// Every text on the page, in every theme, against what is drawn behind it: at least 4.5:1, or
// 3:1 for large text. Ratios are computed from the rendered page (computed colours, opacities
// and backgrounds), in three scenes: the list, a running command's detail, a new command's editor
// (with a refused start order).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './browser.js';
import { card, openPreview, panel } from './preview.js';
import { THEMES } from '../src/theme/themes.js';

let browser: Browser;

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

/** Runs in the page: every visible text whose contrast is below its minimum, as "ratio text". */
function lowContrastTexts(): string[] {
  type Rgba = [number, number, number, number];
  const parse = (text: string): Rgba => {
    const srgb = /^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.e-]+))?\)$/.exec(text);
    if (srgb) return [Number(srgb[1]) * 255, Number(srgb[2]) * 255, Number(srgb[3]) * 255, srgb[4] === undefined ? 1 : Number(srgb[4])];
    const rgb = /^rgba?\(([\d.]+),? ([\d.]+),? ([\d.]+)(?:[,/] ?([\d.]+))?\)$/.exec(text);
    if (rgb) return [Number(rgb[1]), Number(rgb[2]), Number(rgb[3]), rgb[4] === undefined ? 1 : Number(rgb[4])];
    throw new Error(`unread colour ${text}`);
  };
  const over = (top: Rgba, below: Rgba): Rgba => {
    const a = top[3];
    return [top[0] * a + below[0] * (1 - a), top[1] * a + below[1] * (1 - a), top[2] * a + below[2] * (1 - a), 1];
  };
  const lum = (c: Rgba) => {
    const lin = (v: number) => {
      const s = v / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
  };
  const ratio = (a: Rgba, b: Rgba) => {
    const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x) as [number, number];
    return (hi + 0.05) / (lo + 0.05);
  };
  const parentOf = (el: Element): Element | null =>
    el.parentElement ?? ((el.parentNode as ShadowRoot | null)?.host as Element | undefined) ?? null;
  const chain = (el: Element) => {
    const list: Element[] = [];
    for (let e: Element | null = el; e; e = parentOf(e)) list.push(e);
    return list;
  };
  /** What is painted behind an element: its own and its ancestors' background colours. */
  const backdrop = (el: Element): Rgba => {
    const layers: Rgba[] = [];
    for (const e of chain(el)) {
      const bg = parse(getComputedStyle(e).backgroundColor);
      if (bg[3] > 0) layers.push(bg);
      if (bg[3] >= 0.999) break;
    }
    let color: Rgba = [255, 255, 255, 1];
    for (const layer of layers.reverse()) color = over(layer, color);
    return color;
  };
  const opacity = (el: Element) => chain(el).reduce((o, e) => o * Number(getComputedStyle(e).opacity), 1);
  const failures: string[] = [];
  const check = (el: Element, text: string, colorText: string) => {
    const style = getComputedStyle(el);
    const size = Number.parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    const fg = parse(colorText);
    const bg = backdrop(el);
    const seen = over([fg[0], fg[1], fg[2], fg[3] * opacity(el)], bg);
    const r = ratio(seen, bg);
    if (r < (large ? 3 : 4.5)) {
      const where = chain(el)
        .slice(0, 3)
        .map((e) => e.localName + (e.classList.length ? '.' + [...e.classList].join('.') : ''))
        .join(' < ');
      failures.push(`${r.toFixed(2)} "${text.trim().slice(0, 40)}" ${where}`);
    }
  };
  const visit = (root: Element | ShadowRoot) => {
    for (const node of root.childNodes) {
      if (node.nodeType === Node.TEXT_NODE && node.textContent!.trim() !== '') {
        const el = node.parentElement ?? ((node.parentNode as ShadowRoot).host as Element);
        const range = document.createRange();
        range.selectNodeContents(node);
        const box = range.getBoundingClientRect();
        // Shown text only: not hidden, clipped for screen readers, faded out, or disabled.
        const hidden =
          box.width < 2 ||
          box.height < 2 ||
          !el.checkVisibility({ opacityProperty: true, visibilityProperty: true }) ||
          chain(el).some(
            (e) => (e as HTMLButtonElement).disabled === true || e.classList.contains('sr-only') || e.hasAttribute('inert'),
          );
        // The word mark is a logotype, which has no contrast minimum.
        if (!hidden && !chain(el).some((e) => e.classList.contains('word'))) check(el, node.textContent!, getComputedStyle(el).color);
      } else if (node instanceof Element) {
        if (node.shadowRoot) visit(node.shadowRoot);
        if ((node instanceof HTMLInputElement || node instanceof HTMLTextAreaElement) && node.placeholder && node.value === '') {
          if (node.checkVisibility({ opacityProperty: true }) && !chain(node).some((e) => e.hasAttribute('inert'))) {
            check(node, `placeholder ${node.placeholder}`, getComputedStyle(node, '::placeholder').color);
          }
        }
        visit(node);
      }
    }
  };
  visit(document.body);
  return failures;
}

/** Waits for the entrance animations (panels, toasts, badges) so nothing is half faded in. */
function settled(page: Page): Promise<void> {
  return page.evaluate(async () => {
    const roots: (Document | ShadowRoot)[] = [document];
    for (let i = 0; i < roots.length; i++) {
      for (const el of roots[i]!.querySelectorAll('*')) if (el.shadowRoot) roots.push(el.shadowRoot);
    }
    const once = roots.flatMap((r) => r.getAnimations()).filter((a) => a.effect?.getTiming().iterations === 1);
    await Promise.all(once.map((a) => a.finished.catch(() => undefined)));
  });
}

async function scenes(page: Page): Promise<string[]> {
  const found: string[] = [];
  await card(page, 'Docker prune').waitFor();
  await settled(page);
  found.push(...(await page.evaluate(lowContrastTexts)).map((f) => `list: ${f}`));

  await card(page, 'Web dev server').click();
  const detail = panel(page, 'app-command-detail');
  await detail.locator('app-log-view .row').nth(4).waitFor();
  await settled(page);
  found.push(...(await page.evaluate(lowContrastTexts)).map((f) => `detail: ${f}`));
  await detail.getByRole('button', { name: 'Back' }).click();
  await detail.waitFor({ state: 'detached' });

  await page.getByTitle('New command (Ctrl+N)').click();
  const editor = panel(page, 'app-command-editor');
  await editor.locator('textarea').first().waitFor();
  // With the start order unfolded and a refusal shown by its field.
  await editor.locator('textarea').first().fill('npm run dev');
  await editor.getByRole('button', { name: 'Start order' }).click();
  await editor.getByRole('radio', { name: 'Port' }).click();
  await editor.getByLabel('Port', { exact: true }).fill('0');
  await page.keyboard.press('Control+s');
  await editor.locator('.field-error').waitFor();
  await settled(page);
  found.push(...(await page.evaluate(lowContrastTexts)).map((f) => `editor: ${f}`));
  return found;
}

describe('contrast', () => {
  it.each(THEMES.map((t) => [t.id]))('every text is legible in %s', async (id) => {
    const { page, close } = await openPreview(browser, { theme: id });
    // One line per text that is too faint, so a failure names them all.
    expect((await scenes(page)).join('\n')).toBe('');
    await close();
  });
});
