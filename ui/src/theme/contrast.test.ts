import { describe, expect, it } from 'vitest';
import { contrastRatio, luminance, parseRgb } from './contrast.js';

describe('contrast', () => {
  it('reads hex and rgb colours, and nothing else', () => {
    expect(parseRgb('#18181b')).toEqual([24, 24, 27]);
    expect(parseRgb('#FFF')).toEqual([255, 255, 255]);
    expect(parseRgb('rgb(10 20 30)')).toEqual([10, 20, 30]);
    expect(parseRgb('rgba(10, 20, 30, 0.5)')).toEqual([10, 20, 30]);
    expect(parseRgb('red; background: url(x)')).toBeNull();
    expect(parseRgb('#12345')).toBeNull();
  });

  it('gives the guidelines\u2019 figures', () => {
    expect(luminance([0, 0, 0])).toBe(0);
    expect(luminance([255, 255, 255])).toBeCloseTo(1, 6);
    expect(contrastRatio([0, 0, 0], [255, 255, 255])).toBeCloseTo(21, 6);
    expect(contrastRatio([255, 255, 255], [0, 0, 0])).toBeCloseTo(21, 6);
    // #767676 on white is the classic 4.54:1.
    expect(contrastRatio(parseRgb('#767676')!, [255, 255, 255])).toBeCloseTo(4.54, 2);
  });
});
