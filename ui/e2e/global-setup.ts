import { readFileSync } from 'node:fs';
import { preview, type PreviewServer } from 'vite';
import type { TestProject } from 'vitest/node';

declare module 'vitest' {
  export interface ProvidedContext {
    baseUrl: string;
  }
}

// Serves the built page (dist/) on a free loopback port for the browser tests.
let server: PreviewServer | undefined;

// The page must work under the desktop shell's strict policy: no inline scripts or style
// attributes, only the hashed token block of index.html.
function strictPolicy(root: string): string {
  const { styleSrc } = JSON.parse(readFileSync(`${root}dist/csp.json`, 'utf8')) as { styleSrc: string[] };
  return [
    "default-src 'none'",
    "script-src 'self'",
    `style-src 'self' ${styleSrc.join(' ')}`,
    "img-src 'self' data:",
    "font-src 'self'",
    "connect-src 'self'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
}

export async function setup(project: TestProject) {
  const root = new URL('..', import.meta.url).pathname;
  server = await preview({
    configFile: false,
    root,
    base: './',
    logLevel: 'warn',
    preview: {
      host: '127.0.0.1',
      port: 0,
      strictPort: false,
      open: false,
      headers: { 'Content-Security-Policy': strictPolicy(root) },
    },
  });
  const address = server.httpServer.address();
  if (address === null || typeof address === 'string') throw new Error('preview server has no port');
  project.provide('baseUrl', `http://127.0.0.1:${address.port}/`);
}

export async function teardown() {
  await server?.close();
}
