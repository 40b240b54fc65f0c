import { describe, expect, it } from 'vitest';

// The page's folders from the top down. A module may import from its own folder and from folders
// below it, never from one above: the frame assembles the views, the views read the store, and
// everything may use the records, helpers and styles at the bottom.
const LAYERS = [
  'frame', // the window: title bar, search, panels, toasts, shortcuts
  'list', // views, each above the views it contains
  'detail',
  'editor',
  'import', // the import panel
  'card',
  'log',
  'store', // the mirror of the core and the panel stack
  'text', // pure text functions
  'bridge', // the shell and its services
  'mock', // the preview's stand-in for the core, loaded by the bridge
  'theme',
  'base', // records, event and style helpers shared by every layer
];

const sources = import.meta.glob<string>('./**/*.ts', { query: '?raw', import: 'default', eager: true });

/** The specifiers of every static, side-effect, re-export and dynamic import of a module. */
function importsOf(source: string): string[] {
  const found: string[] = [];
  const patterns = [
    /^\s*(?:import|export)\b[^'";]*?\bfrom\s*['"]([^'"]+)['"]/gm,
    /^\s*import\s*['"]([^'"]+)['"]/gm,
    /\bimport\(\s*['"]([^'"]+)['"]\s*\)/g,
  ];
  for (const pattern of patterns) for (const m of source.matchAll(pattern)) found.push(m[1] as string);
  return found;
}

/** The top folder under src/ of a path like "./card/tile.ts", or null for a file at the top. */
function folderOf(path: string): string | null {
  const parts = path.split('/');
  return parts.length > 2 ? (parts[1] as string) : null;
}

function resolve(from: string, specifier: string): string {
  const parts = from.split('/').slice(0, -1);
  for (const piece of specifier.split('/')) {
    if (piece === '..') parts.pop();
    else if (piece !== '.') parts.push(piece);
  }
  return parts.join('/');
}

describe('import layers', () => {
  it('reads every kind of import', () => {
    const source = [
      "import { a } from '../store/index.js';",
      "import type { B } from '../base/records.js';",
      "import {\n  c,\n  d,\n} from '../text/command-text.js';",
      "import '../theme/app-icon.js';",
      "export { e } from './e.js';",
      "const m = () => import('../mock/mock.js');",
    ].join('\n');
    expect(importsOf(source)).toEqual([
      '../store/index.js',
      '../base/records.js',
      '../text/command-text.js',
      './e.js',
      '../theme/app-icon.js',
      '../mock/mock.js',
    ]);
  });

  it('finds the page sources', () => {
    expect(Object.keys(sources)).toContain('./frame/app-root.ts');
    expect(Object.keys(sources).length).toBeGreaterThan(40);
  });

  it('every folder has a place, and none imports from a folder above it', () => {
    const unplaced = new Set<string>();
    const upward: string[] = [];
    for (const [path, source] of Object.entries(sources)) {
      const from = folderOf(path);
      if (from === null) continue; // the entry point and this check sit above every folder
      if (!LAYERS.includes(from)) unplaced.add(from);
      for (const specifier of importsOf(source)) {
        if (!specifier.startsWith('.')) continue;
        const to = folderOf(resolve(path, specifier));
        if (to === null || to === from) continue;
        if (!LAYERS.includes(to)) unplaced.add(to);
        else if (LAYERS.indexOf(to) < LAYERS.indexOf(from)) upward.push(`${path} imports ${specifier}`);
      }
    }
    expect([...unplaced]).toEqual([]);
    expect(upward).toEqual([]);
  });
});
