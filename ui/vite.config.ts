import { defineConfig } from 'vitest/config';

// Relative asset paths: the desktop shell serves dist/ under its own URI scheme, and the built
// page also opens straight from disk in a browser.
export default defineConfig({
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // One script and one style sheet keep the embedded resource list short and stable.
    modulePreload: false,
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'happy-dom',
  },
});
