import { createHash } from 'node:crypto';
import { defineConfig, type Plugin } from 'vitest/config';

/**
 * Writes dist/csp.json: the 'sha256-…' sources of the inline <style> blocks of index.html (the
 * design tokens), so that the desktop shell can allow exactly those under a strict
 * Content-Security-Policy instead of 'unsafe-inline'.
 */
function inlineStyleHashes(): Plugin {
  return {
    name: 'ostrel-inline-style-hashes',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const page = bundle['index.html'];
      if (!page || page.type !== 'asset') this.error('index.html is missing from the bundle');
      const html = String(page.source);
      const styles = [...html.matchAll(/<style>([\s\S]*?)<\/style>/g)].map(
        (m) => `'sha256-${createHash('sha256').update(m[1] ?? '').digest('base64')}'`,
      );
      this.emitFile({ type: 'asset', fileName: 'csp.json', source: JSON.stringify({ styleSrc: styles }, null, 2) + '\n' });
    },
  };
}

// Relative asset paths: the desktop shell serves dist/ under its own URI scheme, and the built
// page also opens straight from disk in a browser.
export default defineConfig({
  base: './',
  plugins: [inlineStyleHashes()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: false,
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'happy-dom',
  },
});
