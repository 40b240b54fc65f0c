import { describe, expect, it } from 'vitest';
import { platformText } from './platform-text.js';

describe('platformText', () => {
  it.each([
    ['Start with Windows', 'linux', 'Start at login'],
    ['ostrel starts with Windows', 'linux', 'ostrel starts at login'],
    ['Autostart off', 'linux', 'Autostart off'],
    ['Start with Windows', 'windows', 'Start with Windows'],
    ['Start with Windows', null, 'Start with Windows'],
  ] as const)('%j on %s', (text, on, want) => {
    expect(platformText(text, on)).toBe(want);
  });
});
