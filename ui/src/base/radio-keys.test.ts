import { describe, expect, it } from 'vitest';
import { radioStep, tabStop } from './radio-keys.js';

describe('radio keys', () => {
  it.each([
    ['ArrowRight', 0, 1],
    ['ArrowDown', 3, 0],
    ['ArrowLeft', 0, 3],
    ['ArrowUp', 2, 1],
    ['Home', 2, 0],
    ['End', 1, 3],
    ['Tab', 1, null],
    [' ', 1, null],
  ])('%s from option %i of 4 goes to %s', (key, from, to) => {
    expect(radioStep(key, from, 4)).toBe(to);
  });

  it('puts the Tab stop on the checked option, or the first when none is', () => {
    expect(tabStop(2)).toBe(2);
    expect(tabStop(-1)).toBe(0);
    expect(radioStep('ArrowRight', 0, 0)).toBeNull();
  });
});
