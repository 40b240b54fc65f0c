// The thirteen themes, the command palette, and how a theme and a command colour reach CSS.
import { signal } from '@lit-labs/signals';
import { contrastRatio, parseRgb, type Rgb } from './contrast.js';

export interface Theme {
  id: string;
  name: string;
  dark: boolean;
  /** Colours of the neutral steps 50, 100, 200 … 900, 950 (roles, not lightness). */
  neutrals: readonly string[];
  accent: string;
  palette: readonly string[];
  /** Replaces the interface font when set. */
  font?: string;
}

/** The twelve default command colours; a command stores one of them (or empty). */
export const PALETTE: readonly string[] = [
  '#f87171', '#fb923c', '#fbbf24', '#a3e635', '#4ade80', '#34d399',
  '#2dd4bf', '#22d3ee', '#38bdf8', '#818cf8', '#c084fc', '#f472b6',
];

export const NEUTRAL_STEPS = [50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 950] as const;

const MONO = '"Cascadia Code", "Cascadia Mono", Consolas, monospace';

function theme(id: string, name: string, dark: boolean, accent: string, neutrals: string, palette: string, font?: string): Theme {
  const t: Theme = { id, name, dark, accent, neutrals: neutrals.split(' '), palette: palette.split(' ') };
  if (font !== undefined) t.font = font;
  return t;
}

/** In menu order; the first is the default and the fallback. */
export const THEMES: readonly Theme[] = [
  theme('vorn', 'Vorn', true, '#2dd4bf',
    '#fafafa #f4f4f5 #e4e4e7 #d4d4d8 #a1a1aa #71717a #52525b #3f3f46 #27272a #18181b #0c0c0f',
    '#f87171 #fb923c #fbbf24 #a3e635 #4ade80 #34d399 #2dd4bf #22d3ee #38bdf8 #818cf8 #c084fc #f472b6'),
  theme('tokyo-night', 'Tokyo Night', true, '#7aa2f7',
    '#e0e6ff #c0caf5 #b4bde6 #a9b1d6 #787fa8 #565f89 #414868 #2f3549 #24283b #1a1b26 #16161e',
    '#f7768e #ff9e64 #e0af68 #c3e88d #9ece6a #73daca #41a6b5 #7dcfff #2ac3de #7aa2f7 #bb9af7 #ff79c6'),
  theme('catppuccin', 'Catppuccin', true, '#cba6f7',
    '#dfe5fb #cdd6f4 #bac2de #a6adc8 #9399b2 #7f849c #585b70 #45475a #313244 #1e1e2e #181825',
    '#f38ba8 #fab387 #f9e2af #c9e7a6 #a6e3a1 #94e2d5 #8bd5ca #89dceb #74c7ec #89b4fa #cba6f7 #f5c2e7'),
  theme('catppuccin-latte', 'Catppuccin Latte', false, '#1e66f5',
    '#2c2f45 #4c4f69 #5c5f77 #5c5f77 #6c6f85 #8c8fa1 #acb0be #ccd0da #dce0e8 #eff1f5 #e6e9ef',
    '#d20f39 #fe640b #df8e1d #7a9c1a #40a02b #1a9a6e #179299 #209fb5 #04a5e5 #1e66f5 #8839ef #ea76cb'),
  theme('gruvbox', 'Gruvbox', true, '#fabd2f',
    '#fbf1c7 #ebdbb2 #d5c4a1 #bdae93 #a89984 #7c6f64 #665c54 #504945 #3c3836 #282828 #1d2021',
    '#fb4934 #fe8019 #fabd2f #b8bb26 #98971a #8ec07c #689d6a #83a598 #458588 #7c9fc7 #d3869b #e6889f'),
  theme('everforest', 'Everforest', true, '#a7c080',
    '#ece3c9 #d3c6aa #c5bb9f #b3ad96 #9da9a0 #7a8478 #56635f #475258 #343f44 #2d353b #232a2e',
    '#e67e80 #e69875 #dbbc7f #bfcf85 #a7c080 #83c092 #7fbba4 #7fbbb3 #6fadc4 #8fa3d6 #d699b6 #e5a3bf'),
  theme('nord', 'Nord', true, '#88c0d0',
    '#f5f7fa #eceff4 #e5e9f0 #d8dee9 #a3adc2 #7b88a1 #4c566a #434c5e #3b4252 #2e3440 #272c36',
    '#bf616a #d08770 #ebcb8b #bccf94 #a3be8c #8fbcbb #86c4bb #88c0d0 #81a1c1 #5e81ac #b48ead #c999b9'),
  theme('kanagawa', 'Kanagawa', true, '#7e9cd8',
    '#ede8cf #dcd7ba #c8c093 #b7b28f #9a9781 #727169 #54546d #363646 #2a2a37 #1f1f28 #16161d',
    '#ff5d62 #ffa066 #e6c384 #b5c47f #98bb6c #7aa89f #6a9589 #a3d4d5 #7fb4ca #7e9cd8 #957fb8 #d27e99'),
  theme('rose-pine', 'Rosé Pine Dawn', false, '#b4637a',
    '#2f2b45 #464261 #575279 #575279 #6e6a86 #9893a5 #cecacd #dfdad9 #f2e9e1 #fffaf3 #faf4ed',
    '#b4637a #d7827e #ea9d34 #9aa23f #6d8f4e #3f8f7f #56949f #4c8fb0 #286983 #6e6aa8 #907aa9 #c46fa0'),
  theme('matte-black', 'Matte Black', true, '#f59e0b',
    '#f5f5f5 #e8e8e8 #d0d0d0 #b4b4b4 #8e8e8e #6b6b6b #454545 #333333 #232323 #161616 #0b0b0b',
    '#e06c6c #e8925a #e6b450 #b7c46a #8fbf7f #6fbfa0 #5fb3b3 #6ab0d4 #7c9fe0 #9b8ce0 #c08bd6 #e08bb4'),
  theme('osaka-jade', 'Osaka Jade', true, '#3fd6a5',
    '#f0f7ec #e1ecdb #cfe0c9 #a8bfa9 #81998a #5a7365 #36503f #253a2e #1a2a21 #111c18 #0b1310',
    '#ff7a85 #ff9e6b #e9c46a #bde07a #7fd88f #3fd6a5 #2ec4b6 #5ad1e0 #6cb6ff #8c9eff #c39bff #ff8fc7'),
  theme('hackerman', 'Hackerman', true, '#39ff6a',
    '#d6ffdb #b0ffb8 #86f590 #62d96d #43a94c #2f7a36 #215428 #173b1c #0f2813 #09180b #040b05',
    '#ff5f6d #ffa05a #f7e463 #c6ff4d #39ff6a #2bffb0 #22e5c8 #2fd9ff #4fb3ff #8b8bff #c77dff #ff6ec7',
    MONO),
  theme('flexoki-light', 'Flexoki Light', false, '#205ea6',
    '#100f0f #1c1b1a #282726 #403e3c #6f6e69 #878580 #b7b5ac #cecdc3 #e6e4d9 #fffcf0 #f2f0e5',
    '#af3029 #bc5215 #ad8301 #879a39 #66800b #3a8a5c #24837b #3a8fb7 #205ea6 #4b5bb5 #5e409d #a02f6f'),
];

/** The theme with this id, or the first theme. */
export function themeById(id: string | null | undefined): Theme {
  return THEMES.find((t) => t.id === id) ?? (THEMES[0] as Theme);
}

/** "#18181b" → "24 24 27", so that styles can add an opacity. */
export function hexChannels(hex: string): string {
  const n = Number.parseInt(hex.slice(1), 16);
  return `${(n >> 16) & 255} ${(n >> 8) & 255} ${n & 255}`;
}

// ---- legible text colours

/** Text must reach 4.5:1; a little more leaves room for rounding in the browser. */
const TEXT_CONTRAST = 4.6;

const channels = (c: Rgb) => `${Math.round(c[0])} ${Math.round(c[1])} ${Math.round(c[2])}`;
const mix = (a: Rgb, b: Rgb, share: number): Rgb => [
  a[0] + (b[0] - a[0]) * share,
  a[1] + (b[1] - a[1]) * share,
  a[2] + (b[2] - a[2]) * share,
];

/**
 * What text in a colour is drawn on in a theme: the surface, the cards' and fields' 900, the log
 * view, the faint overlays of chips and counts, and a 15% fill of the colour itself (a tile, a
 * highlighted chip, a danger button).
 */
function textBackdrops(t: Theme, color: Rgb): Rgb[] {
  const surface = parseRgb(t.neutrals[10] as string) as Rgb;
  const raised = parseRgb(t.neutrals[9] as string) as Rgb;
  const fg: Rgb = t.dark ? [255, 255, 255] : [0, 0, 0];
  const log = t.dark ? mix(surface, [0, 0, 0], 0.26) : mix(surface, [255, 255, 255], 0.5);
  return [surface, raised, log, mix(surface, fg, 0.07), mix(log, fg, 0.07), mix(surface, color, 0.15), mix(raised, color, 0.15)];
}

/**
 * The colour itself when it reads at 4.5:1 on everything text sits on in the theme; otherwise
 * moved towards the theme's strongest text colour (its 50 step) just far enough.
 */
export function legible(color: Rgb, t: Theme): Rgb {
  const strongest = parseRgb(t.neutrals[0] as string) as Rgb;
  const backdrops = textBackdrops(t, color);
  for (let step = 0; step <= 20; step++) {
    const c = mix(color, strongest, step / 20);
    if (backdrops.every((b) => contrastRatio(c, b) >= TEXT_CONTRAST)) return c;
  }
  return strongest;
}

/**
 * The custom properties that carry a command's colour into its card, panel or form: `--c` (the
 * colour), `--ink` (its icons), `--c-text` (text in it) and `--on-c` (text on a fill of it).
 */
export function commandColors(stored: string, t: Theme): Record<string, string> {
  return {
    '--c': colorVar(stored),
    '--ink': inkFor(stored, t),
    '--c-text': textColorVar(stored, t),
    '--on-c': onColorVar(stored, t),
  };
}

/** The colour of text in a command's colour (chips, notices): `--c` made legible. */
export function textColorVar(stored: string, t: Theme): string {
  if (stored === '') return 'var(--accent-text)';
  const slot = PALETTE.indexOf(stored.toLowerCase());
  if (slot >= 0) return `var(--ct-${slot})`;
  const rgb = CSS.supports('color', stored) ? channelsOf(stored) : null;
  return rgb ? `rgb(${channels(legible(rgb, t))})` : 'var(--accent-text)';
}

/** Text on a fill of the command colour (primary buttons): the theme's 950 or 50, whichever reads better. */
export function onColorVar(stored: string, t: Theme): string {
  const slot = PALETTE.indexOf(stored.toLowerCase());
  const color = stored === '' ? t.accent : slot >= 0 ? (t.palette[slot] as string) : stored;
  const rgb = CSS.supports('color', color) ? channelsOf(color) : null;
  return rgb ? onFill(rgb, t) : 'var(--on-accent)';
}

function onFill(fill: Rgb, t: Theme): string {
  // The theme's own choice, its 950 step; else its 50 step; on a mid-tone fill, black or white.
  const candidates: Rgb[] = [
    parseRgb(t.neutrals[10] as string) as Rgb,
    parseRgb(t.neutrals[0] as string) as Rgb,
    [0, 0, 0],
    [255, 255, 255],
  ];
  const best = candidates.find((c) => contrastRatio(c, fill) >= TEXT_CONTRAST) ??
    candidates.reduce((a, b) => (contrastRatio(a, fill) >= contrastRatio(b, fill) ? a : b));
  return `rgb(${channels(best)})`;
}

/**
 * The text tokens derived from a theme: `--ink-400/500/600` (the secondary neutral steps as text),
 * `--ok-text`, `--warn-text`, `--err-text`, `--accent-text`, `--ct-0` … `--ct-11` (the palette as
 * text), and `--on-accent` (text on an accent fill).
 */
function textTokens(t: Theme): Array<[string, string]> {
  const rgb = (hex: string) => parseRgb(hex) as Rgb;
  const tokens: Array<[string, string]> = [];
  for (const [step, index] of [[400, 4], [500, 5], [600, 6]] as const) {
    tokens.push([`--ink-${step}`, channels(legible(rgb(t.neutrals[index] as string), t))]);
  }
  const asText = (hex: string) => `rgb(${channels(legible(rgb(hex), t))})`;
  tokens.push(['--ok-text', asText(t.palette[4] as string)]);
  tokens.push(['--warn-text', asText(t.palette[2] as string)]);
  tokens.push(['--err-text', asText(t.palette[0] as string)]);
  tokens.push(['--accent-text', asText(t.accent)]);
  t.palette.forEach((hex, i) => tokens.push([`--ct-${i}`, asText(hex)]));
  tokens.push(['--on-accent', onFill(rgb(t.accent), t)]);
  return tokens;
}

/** Writes the theme's tokens onto the document root; they win over the stylesheet's defaults. */
export function applyTheme(t: Theme, root: HTMLElement = document.documentElement): void {
  const style = root.style;
  for (const [name, value] of textTokens(t)) style.setProperty(name, value);
  t.neutrals.forEach((c, i) => style.setProperty(`--zinc-${NEUTRAL_STEPS[i]}`, hexChannels(c)));
  style.setProperty('--fg', t.dark ? '255 255 255' : '0 0 0');
  style.setProperty('--shadow-alpha', t.dark ? '0.6' : '0.14');
  style.setProperty('--accent', t.accent);
  t.palette.forEach((c, i) => style.setProperty(`--c-${i}`, c));
  if (t.font !== undefined) style.setProperty('--font-sans', t.font);
  else style.removeProperty('--font-sans');
  root.dataset.theme = t.id;
  root.classList.toggle('light', !t.dark);
  currentTheme.set(t);
}

/**
 * The CSS colour of a command: its palette slot in the current theme, or its own colour. A stored
 * text that is no CSS colour (say "red; background: …") draws in the accent, like no colour.
 */
export function colorVar(stored: string): string {
  if (stored === '') return 'var(--accent)';
  const slot = PALETTE.indexOf(stored.toLowerCase());
  if (slot >= 0) return `var(--c-${slot})`;
  return CSS.supports('color', stored) ? stored : 'var(--accent)';
}

/** The applied theme, for views that derive colours from it. */
export const currentTheme = signal<Theme>(THEMES[0] as Theme);

/** A colour text as channels: hex and rgb() directly, other CSS colours as the page draws them. */
function channelsOf(color: string): Rgb | null {
  const direct = parseRgb(color);
  if (direct || typeof document === 'undefined' || !CSS.supports('color', color)) return direct;
  const probe = document.createElement('span');
  probe.style.color = color;
  document.body.append(probe);
  const drawn = parseRgb(getComputedStyle(probe).color);
  probe.remove();
  return drawn;
}

/**
 * The colour for a tile's icon and a run button's glyph: the command colour itself, unless it
 * stands out too little from the theme's surface (under 3:1, a very dark colour in a dark theme
 * or a very light one in a light theme); then the theme's strongest text colour.
 */
export function inkFor(stored: string, theme: Theme): string {
  const slot = PALETTE.indexOf(stored.toLowerCase());
  const color = stored === '' ? theme.accent : slot >= 0 ? (theme.palette[slot] as string) : stored;
  const rgb = channelsOf(color);
  const surface = parseRgb(theme.neutrals[10] as string) as Rgb;
  if (!rgb || contrastRatio(rgb, surface) >= 3) return colorVar(stored);
  return 'rgb(var(--zinc-50))';
}
