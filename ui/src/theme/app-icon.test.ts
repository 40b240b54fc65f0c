import { describe, expect, it } from 'vitest';
import './app-icon.js';
import { ICONS } from './icons.js';

async function mount(name: string, size?: number) {
  const el = document.createElement('app-icon');
  el.name = name;
  if (size !== undefined) el.size = size;
  document.body.append(el);
  await el.updateComplete;
  return el;
}

describe('app-icon', () => {
  it('has the 24 icons', () => {
    expect(Object.keys(ICONS).sort()).toEqual(
      ['back', 'box', 'branch', 'check', 'chevron', 'clear', 'code', 'copy', 'edit', 'folder', 'follow', 'hexagon',
        'minus', 'more', 'play', 'plus', 'restart', 'search', 'stop', 'terminal', 'trash', 'tunnel', 'wheel', 'x'].sort(),
    );
  });

  it('draws on a 24-unit grid at the given size, hidden from assistive technology', async () => {
    const el = await mount('search', 13);
    const svg = el.shadowRoot!.querySelector('svg')!;
    expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(svg.getAttribute('width')).toBe('13');
    expect(svg.getAttribute('stroke-width')).toBe('2');
    expect(svg.querySelector('circle')).not.toBeNull();
    expect(el.getAttribute('aria-hidden')).toBe('true');
  });

  it('an unknown name draws an empty box of its size', async () => {
    const el = await mount('nope');
    const svg = el.shadowRoot!.querySelector('svg')!;
    expect(svg.getAttribute('width')).toBe('16');
    expect(svg.children).toHaveLength(0);
  });
});
