import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchBrowser } from './browser.js';

let browser: Browser;

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

describe('frame', () => {
  it('renders the frame', async () => {
    const page = await browser.newPage({ viewport: { width: 440, height: 620 } });
    await page.goto(inject('baseUrl'));
    await expect(page.locator('app-root .brand').textContent()).resolves.toBe('ostrel');
    await page.close();
  });
});
