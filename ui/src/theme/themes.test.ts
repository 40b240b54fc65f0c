import { beforeEach, describe, expect, it } from 'vitest';
import { PALETTE, THEMES, applyTheme, colorVar, hexChannels, themeById } from './themes.js';

const root = document.documentElement;
const prop = (name: string) => root.style.getPropertyValue(name);

/** What a var() resolves to under the root's inline tokens (enough for these tests). */
function drawn(color: string): string {
  const m = /^var\((--[\w-]+)\)$/.exec(color);
  return m ? prop(m[1]!) : color;
}

beforeEach(() => {
  root.removeAttribute('style');
  root.className = '';
  delete root.dataset.theme;
});

describe('themes', () => {
  it('has thirteen complete themes with unique ids, vorn first', () => {
    expect(THEMES).toHaveLength(13);
    expect(THEMES[0]!.id).toBe('vorn');
    expect(new Set(THEMES.map((t) => t.id)).size).toBe(13);
    for (const t of THEMES) {
      expect(t.neutrals, t.id).toHaveLength(11);
      expect(t.palette, t.id).toHaveLength(12);
      for (const c of [...t.neutrals, ...t.palette, t.accent]) expect(c, t.id).toMatch(/^#[0-9a-f]{6}$/);
    }
    expect(THEMES.filter((t) => t.font).map((t) => t.id)).toEqual(['hackerman']);
    expect(THEMES[0]!.palette).toEqual(PALETTE);
  });

  it.each([
    ['nord', 'nord'],
    ['no-such-theme', 'vorn'],
    [null, 'vorn'],
    ['', 'vorn'],
  ])('themeById(%j) is %s', (id, want) => {
    expect(themeById(id).id).toBe(want);
  });

  it('hexChannels writes decimal channels', () => {
    expect(hexChannels('#18181b')).toBe('24 24 27');
    expect(hexChannels('#ffffff')).toBe('255 255 255');
  });
});

describe('applyTheme', () => {
  it('writes every token of a dark theme onto the root', () => {
    applyTheme(themeById('nord'));
    expect(prop('--zinc-50')).toBe('245 247 250');
    expect(prop('--zinc-950')).toBe('39 44 54');
    expect(prop('--fg')).toBe('255 255 255');
    expect(prop('--shadow-alpha')).toBe('0.6');
    expect(prop('--accent')).toBe('#88c0d0');
    expect(prop('--c-0')).toBe('#bf616a');
    expect(prop('--c-11')).toBe('#c999b9');
    expect(root.dataset.theme).toBe('nord');
    expect(root.classList.contains('light')).toBe(false);
  });

  it('a light theme flips the overlay colour, the shadows and the class', () => {
    applyTheme(themeById('vorn'));
    applyTheme(themeById('catppuccin-latte'));
    expect(prop('--fg')).toBe('0 0 0');
    expect(prop('--shadow-alpha')).toBe('0.14');
    expect(prop('--zinc-50')).toBe(hexChannels('#2c2f45'));
    expect(root.classList.contains('light')).toBe(true);
    applyTheme(themeById('gruvbox'));
    expect(root.classList.contains('light')).toBe(false);
  });

  it('only hackerman replaces the interface font, and leaving it restores the default', () => {
    applyTheme(themeById('hackerman'));
    expect(prop('--font-sans')).toContain('Cascadia Code');
    applyTheme(themeById('tokyo-night'));
    expect(prop('--font-sans')).toBe('');
  });
});

describe('colorVar', () => {
  it.each([
    ['', 'var(--accent)', '#88c0d0'],
    ['#f87171', 'var(--c-0)', '#bf616a'],
    ['#F87171', 'var(--c-0)', '#bf616a'],
    ['#f472b6', 'var(--c-11)', '#c999b9'],
    ['#123456', '#123456', '#123456'],
    ['rebeccapurple', 'rebeccapurple', 'rebeccapurple'],
  ])('%j in nord', (stored, css, seen) => {
    applyTheme(themeById('nord'));
    expect(colorVar(stored)).toBe(css);
    expect(drawn(colorVar(stored))).toBe(seen);
  });
});
