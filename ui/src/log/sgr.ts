/**
 * Terminal colour codes (SGR sequences) in log lines.
 *
 * Only `ESC [ digits;… m` is interpreted; every other escape sequence stays in the text. The
 * colours produced here are CSS colour texts built from the parsed numbers (theme tokens for the
 * sixteen basic colours, `rgb(r g b)` otherwise), never from the raw sequence, so a line cannot
 * smuggle its own CSS into the page.
 */

/** One styled stretch of a line. Absent fields mean "the default". */
export interface SgrStyle {
  fg?: string;
  bg?: string;
  bold?: boolean;
  dim?: boolean;
  italic?: boolean;
  underline?: boolean;
}

export interface Segment {
  text: string;
  style: SgrStyle;
}

const ESC = '\x1b';
const SGR_PATTERN = new RegExp(`${ESC}\\[([0-9;]*)m`, 'g');

/** The eight normal colours, following the theme. */
export const NORMAL_COLORS: readonly string[] = [
  'rgb(var(--ink-600))',
  'var(--ct-0)',
  'var(--ct-4)',
  'var(--ct-2)',
  'var(--ct-9)',
  'var(--ct-10)',
  'var(--ct-7)',
  'rgb(var(--zinc-200))',
];

/** The eight bright colours, following the theme. */
export const BRIGHT_COLORS: readonly string[] = [
  'rgb(var(--ink-500))',
  'var(--ct-0)',
  'var(--ct-3)',
  'var(--ct-2)',
  'var(--ct-8)',
  'var(--ct-11)',
  'var(--ct-6)',
  'rgb(var(--zinc-50))',
];

const CUBE_LEVELS = [0, 95, 135, 175, 215, 255];

function rgb(r: number, g: number, b: number): string {
  return `rgb(${r} ${g} ${b})`;
}

/** Colour n of the 256-colour table, or undefined outside 0–255. */
export function ansi256(n: number): string | undefined {
  if (!Number.isInteger(n) || n < 0 || n > 255) return undefined;
  if (n < 8) return NORMAL_COLORS[n];
  if (n < 16) return BRIGHT_COLORS[n - 8];
  if (n < 232) {
    const i = n - 16;
    return rgb(CUBE_LEVELS[Math.floor(i / 36)]!, CUBE_LEVELS[Math.floor(i / 6) % 6]!, CUBE_LEVELS[i % 6]!);
  }
  const grey = 8 + 10 * (n - 232);
  return rgb(grey, grey, grey);
}

function channel(value: number | undefined): number {
  return Math.min(255, value ?? 0);
}

/** Applies one sequence's parameters to `style` (mutated), left to right. */
function applyParams(style: SgrStyle, params: number[]): void {
  for (let i = 0; i < params.length; i++) {
    const p = params[i]!;
    if (p === 0) {
      for (const key of Object.keys(style)) delete style[key as keyof SgrStyle];
    } else if (p === 1) style.bold = true;
    else if (p === 2) style.dim = true;
    else if (p === 3) style.italic = true;
    else if (p === 4) style.underline = true;
    else if (p === 22) {
      delete style.bold;
      delete style.dim;
    } else if (p === 23) delete style.italic;
    else if (p === 24) delete style.underline;
    else if (p >= 30 && p <= 37) style.fg = NORMAL_COLORS[p - 30]!;
    else if (p === 39) delete style.fg;
    else if (p >= 40 && p <= 47) style.bg = NORMAL_COLORS[p - 40]!;
    else if (p === 49) delete style.bg;
    else if (p >= 90 && p <= 97) style.fg = BRIGHT_COLORS[p - 90]!;
    else if (p >= 100 && p <= 107) style.bg = BRIGHT_COLORS[p - 100]!;
    else if (p === 38 || p === 48) {
      const key = p === 38 ? 'fg' : 'bg';
      let color: string | undefined;
      if (params[i + 1] === 5) {
        color = ansi256(params[i + 2] ?? 0);
        i += 2;
      } else if (params[i + 1] === 2) {
        color = rgb(channel(params[i + 2]), channel(params[i + 3]), channel(params[i + 4]));
        i += 4;
      }
      if (color === undefined) delete style[key];
      else style[key] = color;
    }
  }
}

function parseParams(text: string): number[] {
  if (text === '') return [0];
  return text.split(';').map((piece) => (piece === '' ? 0 : Number(piece)));
}

/** Cuts a line into styled segments at its SGR sequences. */
export function parseSgr(line: string): Segment[] {
  if (!line.includes(ESC)) return [{ text: line, style: {} }];
  const segments: Segment[] = [];
  const style: SgrStyle = {};
  let from = 0;
  for (const match of line.matchAll(SGR_PATTERN)) {
    if (match.index > from) segments.push({ text: line.slice(from, match.index), style: { ...style } });
    applyParams(style, parseParams(match[1]!));
    from = match.index + match[0].length;
  }
  if (from < line.length) segments.push({ text: line.slice(from), style: { ...style } });
  return segments;
}

/** The line as shown, filtered and copied: without its SGR sequences. */
export function stripSgr(line: string): string {
  return line.includes(ESC) ? line.replace(SGR_PATTERN, '') : line;
}

/** CSS declarations for a segment's style (empty for the default style). */
export function segmentCss(style: SgrStyle): Record<string, string> {
  const css: Record<string, string> = {};
  if (style.fg) css['color'] = style.fg;
  if (style.bg) css['background-color'] = style.bg;
  if (style.bold) css['font-weight'] = '600';
  // Dim: 60% of the colour, the rest the faint text colour, so it stays legible.
  if (style.dim) css['color'] = `color-mix(in srgb, ${style.fg ?? 'currentColor'} 60%, rgb(var(--ink-500)))`;
  if (style.italic) css['font-style'] = 'italic';
  if (style.underline) css['text-decoration'] = 'underline';
  return css;
}
