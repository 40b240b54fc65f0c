import { describe, expect, it } from 'vitest';
import { SYSTEM_CHOICE, resolveTheme, themeChoice } from './system-theme.js';

describe('the System theme', () => {
  it.each([
    [null, 'system'],
    ['system', 'system'],
    ['nord', 'nord'],
    ['no-such-theme', 'vorn'],
  ])('a stored %j is the choice %s', (stored, choice) => {
    expect(themeChoice(stored)).toBe(choice);
  });

  it('follows the desktop only when chosen', () => {
    expect(resolveTheme(SYSTEM_CHOICE, true)).toMatchObject({ id: 'vorn', dark: true });
    expect(resolveTheme(SYSTEM_CHOICE, false)).toMatchObject({ id: 'catppuccin-latte', dark: false });
    expect(resolveTheme('nord', false).id).toBe('nord');
    expect(resolveTheme('flexoki-light', true).id).toBe('flexoki-light');
  });
});
