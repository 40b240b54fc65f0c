import { mkdirSync } from 'node:fs';
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchBrowser } from './browser.js';
import { installFakeShell, type FakeShellOptions, type FakeShellWindow } from './fake-shell.js';

const WAIT = { timeout: 15_000 };
let browser: Browser;
let context: BrowserContext;
let errors: string[];

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

afterEach(async () => {
  await context?.close();
  expect(errors).toEqual([]);
});

async function open(shell?: FakeShellOptions): Promise<Page> {
  // A dark desktop, as the "System" theme's dark side is the one most tests look at.
  context = await browser.newContext({ viewport: { width: 440, height: 620 }, colorScheme: 'dark' });
  errors = [];
  const page = await context.newPage();
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  if (shell) await page.addInitScript(installFakeShell, shell);
  await page.goto(inject('baseUrl'));
  return page;
}

/** The element that has the focus, looking inside shadow roots. */
function focusedMatches(page: Page, selector: string): Promise<boolean> {
  return page.evaluate((sel) => {
    let el = document.activeElement;
    while (el?.shadowRoot?.activeElement) el = el.shadowRoot.activeElement;
    return el?.matches(sel) ?? false;
  }, selector);
}

/** Calls the preview's mock core the way the page does (same module, so the same instance). */
function mockInvoke(page: Page, cmd: string, args: Record<string, unknown>): Promise<unknown> {
  // Given as text: the test runner would rewrite a dynamic import inside a function.
  return page.evaluate(`(async () => {
    const url = performance.getEntriesByType('resource').map((e) => e.name)
      .find((n) => /\\/assets\\/mock-[^/]*\\.js$/.test(n));
    if (!url) throw new Error('mock module not loaded');
    const mock = await import(url);
    return mock.mockInvoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)});
  })()`);
}

function paste(page: Page, text: string, selector?: string): Promise<void> {
  return page.evaluate(
    ([t, sel]) => {
      const dt = new DataTransfer();
      dt.setData('text/plain', t);
      const find = (root: Document | ShadowRoot, s: string): Element | null => {
        const hit = root.querySelector(s);
        if (hit) return hit;
        for (const el of root.querySelectorAll('*')) {
          const inner = el.shadowRoot ? find(el.shadowRoot, s) : null;
          if (inner) return inner;
        }
        return null;
      };
      const target = sel ? find(document, sel) : document.body;
      if (!target) throw new Error(`no ${sel}`);
      (target as HTMLElement).focus?.();
      target.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, composed: true, cancelable: true }));
    },
    [text, selector ?? ''] as const,
  );
}

describe('browser preview', () => {
  it('renders the opening scene with the running badge, and the badge follows the runs', async () => {
    const page = await open();
    for (const name of ['Edge reverse tunnel', 'Postgres port-forward', 'Web dev server', 'Orders API', 'Docker prune']) {
      await page.getByText(name, { exact: true }).waitFor(WAIT);
    }
    // The token block in the page head is applied (it is allowed by its hash).
    await expect(page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--radius-window').trim())).resolves.toBe('10px');
    const badge = page.locator('.badge.running');
    await page.waitForFunction(() => document.documentElement.classList.contains('browser'), null, WAIT);
    // It reads as "2 running"; only the number shows.
    await expect(badge.textContent(WAIT)).resolves.toMatch(/^\s*2 running\s*$/);
    expect(await badge.evaluate((el) => el.getBoundingClientRect().width)).toBeLessThan(40);
    await expect(badge.getAttribute('title')).resolves.toBe('2 running');

    await mockInvoke(page, 'stop_command', { id: 'b52d7e08-41c9-4a6e-b7f3-9d2c1e0a8b03' });
    await page.locator('.badge.running[title="1 running"]').waitFor(WAIT);
    await mockInvoke(page, 'stop_command', { id: '3f6c2a10-8d4b-4e1f-9a27-5c0b7e9d1a01' });
    await badge.waitFor({ state: 'detached', ...WAIT });
    await mockInvoke(page, 'start_command', { id: 'c9e4f1a2-6d3b-4b57-a0e8-1f7c6d5b4a04' });
    await page.locator('.badge.running[title="1 running"]').waitFor(WAIT);
  });

  it('Ctrl+F and "/" focus the search, but not while a panel is open', async () => {
    const page = await open();
    const search = page.locator('.search input');
    await page.getByText('Orders API').waitFor(WAIT);

    await page.keyboard.press('Control+f');
    expect(await focusedMatches(page, '.search input')).toBe(true);
    await page.keyboard.type('tun');
    await page.keyboard.press('Control+a');
    await page.locator('.titlebar .brand').click();
    expect(await focusedMatches(page, '.search input')).toBe(false);

    await page.keyboard.press('/');
    expect(await focusedMatches(page, '.search input')).toBe(true);
    // The text is selected, so typing replaces it; a slash typed in the box is a slash.
    await page.keyboard.type('a/b');
    await expect(search.inputValue()).resolves.toBe('a/b');

    await page.keyboard.press('Escape');
    await page.getByText('Orders API').click();
    await page.locator('app-command-detail').waitFor(WAIT);
    await page.keyboard.press('/');
    await page.keyboard.press('Control+f');
    expect(await focusedMatches(page, '.search input')).toBe(false);
    await expect(search.inputValue()).resolves.toBe('');
  });

  it('Escape clears the search first, then closes the top panel, then does nothing', async () => {
    const page = await open();
    const search = page.locator('.search input');
    await page.getByText('Docker prune').waitFor(WAIT);
    await search.click();
    await page.keyboard.type('prune');
    await page.getByText('Edge reverse tunnel').waitFor({ state: 'detached', ...WAIT });
    await page.keyboard.press('Escape');
    await expect(search.inputValue()).resolves.toBe('');
    expect(await focusedMatches(page, '.search input')).toBe(false);
    await page.getByText('Edge reverse tunnel').waitFor(WAIT);

    await page.getByText('Docker prune').click();
    await page.locator('section.panel[data-kind="detail"]').waitFor(WAIT);
    await page.keyboard.press('Control+n');
    await page.locator('section.panel[data-kind="edit"]:not(.leaving)').waitFor(WAIT);
    await page.locator('section.panel[data-kind="detail"]').waitFor({ state: 'detached', ...WAIT });
    await page.keyboard.press('Escape');
    await page.locator('section.panel').waitFor({ state: 'detached', ...WAIT });
    const defaultPrevented = await page.evaluate(() => {
      const e = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
      document.body.dispatchEvent(e);
      return e.defaultPrevented;
    });
    expect(defaultPrevented).toBe(false);
  });

  it('paste outside text fields opens the editor with the suggested name', async () => {
    const page = await open();
    await page.getByText('Docker prune').waitFor(WAIT);

    await paste(page, 'ignored', '.search input');
    await paste(page, '   ');
    expect(await page.locator('app-command-editor').count()).toBe(0);

    await paste(page, '  ssh -NT -L 8080:localhost:80 bastion  ');
    await page.locator('app-command-editor').waitFor(WAIT);
    const values = await page.evaluate(() => {
      const editor = document.querySelector('app-root')!.shadowRoot!.querySelector('app-command-editor')!;
      const out: string[] = [];
      const walk = (root: ShadowRoot) => {
        for (const el of root.querySelectorAll('input, textarea')) out.push((el as HTMLInputElement).value);
        for (const el of root.querySelectorAll('*')) if (el.shadowRoot) walk(el.shadowRoot);
      };
      walk(editor.shadowRoot!);
      return out;
    });
    expect(values).toContain('Tunnel :8080 → localhost:80');
    expect(values).toContain('ssh -NT -L 8080:localhost:80 bastion');

    await paste(page, 'npm run dev');
    expect(await page.locator('app-command-editor').count()).toBe(1);
  });

  it('keeps a changed command across a reload, and the demo list comes back without it', async () => {
    const page = await open();
    await page.getByText('Docker prune').waitFor(WAIT);
    const list = (await mockInvoke(page, 'get_commands', {})) as Array<{ id: string; name: string }>;
    await mockInvoke(page, 'save_command', { def: { ...list[4], name: 'Prune everything' } });
    await page.getByText('Prune everything').waitFor(WAIT);
    await page.reload();
    await page.getByText('Prune everything').waitFor(WAIT);
    await page.evaluate(() => localStorage.removeItem('mock-commands'));
    await page.reload();
    await page.getByText('Docker prune').waitFor(WAIT);
  });

  it('fades the content edges only where there is more to scroll', async () => {
    const page = await open();
    await page.getByText('Docker prune').waitFor(WAIT);
    const content = page.locator('main.content');
    const classes = async () => (await content.getAttribute('class'))!.split(/\s+/).filter((c) => c.startsWith('fade')).sort();
    expect(await classes()).toEqual([]);
    const list = (await mockInvoke(page, 'get_commands', {})) as Array<Record<string, unknown>>;
    for (let i = 0; i < 14; i++) {
      await mockInvoke(page, 'save_command', { def: { ...list[4], id: `extra-${i}`, name: `Extra ${i}` } });
    }
    await page.getByText('Extra 13').waitFor({ state: 'attached', ...WAIT });
    await page.waitForFunction(() => document.querySelector('app-root')!.shadowRoot!.querySelector('.content')!.classList.contains('fade-bottom'), null, WAIT);
    expect(await classes()).toEqual(['fade-bottom']);
    await content.evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await page.waitForFunction(() => !document.querySelector('app-root')!.shadowRoot!.querySelector('.content')!.classList.contains('fade-bottom'), null, WAIT);
    expect(await classes()).toEqual(['fade-top']);
    await content.evaluate((el) => el.scrollTo(0, 40));
    await page.waitForFunction(() => document.querySelector('app-root')!.shadowRoot!.querySelector('.content')!.classList.length === 3, null, WAIT);
    const mask = () => content.evaluate((el) => getComputedStyle(el).maskImage || getComputedStyle(el).webkitMaskImage);
    expect(await mask()).toContain('linear-gradient');
    // With reduced motion the fades are off and animations are cut short.
    await page.emulateMedia({ reducedMotion: 'reduce' });
    expect(await mask()).toBe('none');
    const halo = await page.locator('.badge.running .dot').evaluate((el) => getComputedStyle(el, '::after').animationDuration);
    expect(halo).toMatch(/^(1e-05s|0\.00001s|0s)$/);
  });

  it('the System theme follows the browser\'s colour scheme as it changes', async () => {
    const page = await open();
    await page.getByText('Docker prune').waitFor(WAIT);
    const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
    expect(await theme()).toBe('vorn');
    await page.emulateMedia({ colorScheme: 'light' });
    await expect.poll(theme).toBe('catppuccin-latte');
    await page.emulateMedia({ colorScheme: 'dark' });
    await expect.poll(theme).toBe('vorn');
  });

  it('looks right at 440 × 620', async () => {
    const page = await open();
    await page.getByText('Docker prune').waitFor(WAIT);
    await page.locator('.badge.running').waitFor(WAIT);
    await page.evaluate(() => document.fonts.ready);
    const dir = new URL('./screenshots/', import.meta.url).pathname;
    mkdirSync(dir, { recursive: true });
    const shot = await page.screenshot({ path: `${dir}frame-440x620.png` });
    expect(shot.byteLength).toBeGreaterThan(5000);
  });
});

describe('inside a (fake) desktop shell', () => {
  const shell: FakeShellOptions = { platform: 'linux', version: '0.4.1', choose: ['Theme', 'Nord'] };

  it('a theme chosen in the menu is applied and survives a reload', async () => {
    const page = await open(shell);
    await page.getByText('Web', { exact: true }).waitFor(WAIT);
    await page.locator('.win-btn[title="Menu"]').click();
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'nord', null, WAIT);
    await expect(page.evaluate(() => localStorage.getItem('theme'))).resolves.toBe('nord');

    const menu = await page.evaluate(() => (window as unknown as { __shell: { menus: unknown[][] } }).__shell.menus[0]);
    const texts = (menu as Array<{ text?: string; separator?: boolean }>).map((i) => (i.separator ? '—' : i.text));
    expect(texts).toEqual([
      'New command', 'Import commands…', '—', 'Theme', 'Always on top', 'Notifications', 'Start at login', '—', 'Stop all', 'Open data folder', '—',
      'Check for updates', 'ostrel 0.4.1', '—', 'Quit ostrel',
    ]);
    type Item = { text?: string; enabled?: boolean; checked?: boolean; items?: Item[] };
    const byText = (text: string) => (menu as Item[]).find((i) => i.text === text)!;
    expect(byText('Stop all').enabled).toBe(true);
    expect(byText('ostrel 0.4.1').enabled).toBe(false);
    expect(byText('Always on top').checked).toBe(false);
    expect(byText('Notifications').checked).toBe(true);
    const themes = byText('Theme').items!;
    expect(themes).toHaveLength(14);
    expect(themes[0]!.text).toBe('System');
    // A new install follows the desktop.
    expect(themes.filter((t) => t.checked).map((t) => t.text)).toEqual(['System']);

    await page.reload();
    await page.getByText('Web', { exact: true }).waitFor(WAIT);
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('nord');
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim())).toBe('#88c0d0');
    expect(await page.evaluate(() => document.documentElement.classList.contains('browser'))).toBe(false);
  });

  it('announces a new version once, and right-click on the title bar opens the menu', async () => {
    const page = await open({ ...shell, choose: [] });
    await page.getByText('Web', { exact: true }).waitFor(WAIT);
    // First start on this machine: nothing to announce, the version is recorded.
    await expect(page.evaluate(() => localStorage.getItem('seen-version'))).resolves.toBe('0.4.1');
    await page.evaluate(() => localStorage.setItem('seen-version', '0.3.9'));
    await page.reload();
    await page.getByText(/Updated to 0\.4\.1 · Larger app icon/).waitFor(WAIT);
    await page.reload();
    await page.getByText('Web', { exact: true }).waitFor(WAIT);
    expect(await page.getByText(/Updated to/).count()).toBe(0);

    await page.locator('.titlebar').click({ button: 'right', position: { x: 200, y: 10 } });
    await page.waitForFunction(() => (window as unknown as { __shell: { menus: unknown[] } }).__shell.menus.length === 1, null, WAIT);
  });

  function shellCalls(page: Page): Promise<Array<Record<string, unknown>>> {
    return page.evaluate(() => (window as unknown as { __shell: { calls: Array<Record<string, unknown>> } }).__shell.calls);
  }

  it('the update badge asks before stopping running commands, and a failed install says why', async () => {
    const update = { version: '0.5.0', notes: 'Faster start' };
    const page = await open({ ...shell, choose: [], update, confirm: false, installError: 'signature mismatch' });
    // The first silent check runs 5 s after loading.
    const badge = page.locator('button.badge.update');
    await badge.waitFor({ timeout: 30_000 });
    await expect(badge.getAttribute('title')).resolves.toBe('Update to 0.5.0: Faster start');
    await badge.click();
    await page.waitForFunction(() => (window as unknown as FakeShellWindow).__shell.calls.some((c) => c.shell === 'confirm'), null, WAIT);
    const confirm = (await shellCalls(page)).find((c) => c.shell === 'confirm')!;
    expect(confirm).toEqual({
      shell: 'confirm',
      message: 'Update to 0.5.0?\n\nostrel restarts, which stops 1 running command. Commands set to start with ostrel start again.',
      okLabel: 'Update',
    });
    expect((await shellCalls(page)).some((c) => c.bridge === 'install_update')).toBe(false);

    await page.evaluate(() => ((window as unknown as FakeShellWindow).__shell.options.confirm = true));
    await badge.click();
    await page.getByText('Update failed: signature mismatch').waitFor(WAIT);
    await page.getByText('Downloading the update…').waitFor({ state: 'detached', ...WAIT });
    // A click dismisses a toast.
    await page.getByText('Update failed: signature mismatch').click();
    await page.getByText('Update failed: signature mismatch').waitFor({ state: 'detached', ...WAIT });
  });

  it('the title bar moves the window on the first press only; its buttons never do', async () => {
    const page = await open({ ...shell, choose: ['Always on top'] });
    await page.getByText('Web', { exact: true }).waitFor(WAIT);
    const drags = async () => (await shellCalls(page)).filter((c) => c.shell === 'startDrag').length;
    await page.locator('.titlebar').dblclick({ position: { x: 220, y: 19 } });
    await page.waitForFunction(() => (window as unknown as FakeShellWindow).__shell.calls.some((c) => c.shell === 'startDrag'), null, WAIT);
    expect(await drags()).toBe(1);

    await page.locator('.win-btn[title="Minimize"]').click();
    await page.keyboard.press('Control+w');
    await page.locator('.win-btn[title="Menu"]').click();
    await page.waitForFunction(() => (window as unknown as FakeShellWindow).__shell.calls.some((c) => c.shell === 'setAlwaysOnTop'), null, WAIT);
    const calls = await shellCalls(page);
    expect(calls.filter((c) => ['minimize', 'hide', 'setAlwaysOnTop'].includes(String(c.shell)))).toEqual([
      { shell: 'minimize' },
      { shell: 'hide' },
      { shell: 'setAlwaysOnTop', on: true },
    ]);
    expect(await drags()).toBe(1);
    await expect(page.evaluate(() => localStorage.getItem('always-on-top'))).resolves.toBe('1');

    // The setting is applied again at the next start.
    await page.reload();
    await page.waitForFunction(() => (window as unknown as FakeShellWindow).__shell.calls.some((c) => c.shell === 'setAlwaysOnTop' && c.on === true), null, WAIT);
  });

  it('follows the window focus and the compositor the shell reports', async () => {
    const page = await open({ ...shell, choose: [] });
    await page.getByText('Web', { exact: true }).waitFor(WAIT);
    const send = (name: string, payload: unknown) =>
      page.evaluate(([n, p]) => (window as unknown as FakeShellWindow).__ostrelEvent(n, p), [name, payload] as const);
    // The running dot pulses a few times, then rests; unfocused, it pauses.
    const dot = page.locator('app-command-card .dot[data-state="running"]').first();
    const halo = () => dot.evaluate((el) => [getComputedStyle(el, '::after').animationIterationCount, getComputedStyle(el, '::after').animationPlayState]);
    expect(await halo()).toEqual(['3', 'running']);
    await send('focus', false);
    await page.locator('.frame.unfocused').waitFor(WAIT);
    expect(await halo()).toEqual(['3', 'paused']);
    await page.waitForFunction(() => getComputedStyle(document.querySelector('app-root')!.shadowRoot!.querySelector('.brand')!).opacity === '0.55', null, WAIT);
    await send('focus', true);
    await page.locator('.frame.unfocused').waitFor({ state: 'detached', ...WAIT });
    expect(await halo()).toEqual(['3', 'running']);
    await send('composited', false);
    await page.waitForFunction(() => getComputedStyle(document.querySelector('app-root')!.shadowRoot!.querySelector('.frame')!).borderTopLeftRadius === '0px', null, WAIT);
    await send('composited', true);
    await page.waitForFunction(() => getComputedStyle(document.querySelector('app-root')!.shadowRoot!.querySelector('.frame')!).borderTopLeftRadius === '10px', null, WAIT);
  });

  it('the System theme follows the scheme the shell reports, and the shell follows the page', async () => {
    const page = await open({ ...shell, choose: [] });
    await page.getByText('Web', { exact: true }).waitFor(WAIT);
    const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
    const lastDark = () =>
      page.evaluate(() => (window as unknown as FakeShellWindow).__shell.calls.filter((c) => c.shell === 'setDark').at(-1)?.dark);
    expect(await theme()).toBe('vorn');
    await expect.poll(lastDark).toBe(true);
    const send = (payload: string) =>
      page.evaluate((p) => (window as unknown as FakeShellWindow).__ostrelEvent('colorScheme', p), payload);
    await send('light');
    await expect.poll(theme).toBe('catppuccin-latte');
    await expect.poll(lastDark).toBe(false);
    await send('dark');
    await expect.poll(theme).toBe('vorn');

    // A theme of its own stays whatever the desktop prefers; the shell still follows the page.
    await page.evaluate(() => localStorage.setItem('theme', 'flexoki-light'));
    await page.reload();
    await page.getByText('Web', { exact: true }).waitFor(WAIT);
    await send('dark');
    expect(await theme()).toBe('flexoki-light');
    await expect.poll(lastDark).toBe(false);
  });

  it('start at login from the menu: the Linux wording, and a failure shown as it came', async () => {
    const page = await open({ ...shell, choose: ['Start at login'] });
    await page.getByText('Web', { exact: true }).waitFor(WAIT);
    await page.locator('.win-btn[title="Menu"]').click();
    await page.getByText('ostrel starts at login').waitFor(WAIT);
    const calls = (await shellCalls(page)).filter((c) => c.shell === 'autostart');
    expect(calls).toEqual([
      { shell: 'autostart', action: 'query' },
      { shell: 'autostart', action: 'enable' },
    ]);

    await page.evaluate(() => Object.assign((window as unknown as FakeShellWindow).__shell.options, { autostart: true, autostartError: 'No autostart folder' }));
    await page.locator('.win-btn[title="Menu"]').click();
    await page.getByText('No autostart folder', { exact: true }).waitFor(WAIT);
    expect((await shellCalls(page)).filter((c) => c.shell === 'autostart').at(-1)).toEqual({ shell: 'autostart', action: 'disable' });
  });

  it('a failed start-up fetch says so and leaves the list empty', async () => {
    const page = await open({ ...shell, choose: [], loadError: 'The core is not ready' });
    await page.getByText('Could not load: The core is not ready', { exact: true }).waitFor(WAIT);
    expect(await page.getByText('Web', { exact: true }).count()).toBe(0);
    await expect(page.evaluate(() => localStorage.getItem('seen-version'))).resolves.toBeNull();
  });

  it('a manual update check from the menu reports the result', async () => {
    const page = await open({ ...shell, choose: ['Check for updates'] });
    await page.getByText('Web', { exact: true }).waitFor(WAIT);
    await page.locator('.win-btn[title="Menu"]').click();
    await page.getByText('ostrel 0.4.1 is up to date', { exact: true }).waitFor(WAIT);
    await page.evaluate(() => Object.assign((window as unknown as FakeShellWindow).__shell.options, { update: { version: '0.5.0' }, choose: ['Check for updates'] }));
    await page.locator('.win-btn[title="Menu"]').click();
    await page.getByText('Version 0.5.0 is available', { exact: true }).waitFor(WAIT);
    await page.locator('button.badge.update').waitFor(WAIT);
  });

  it('a failure is told through the shell once, its click opens the detail, and the menu turns it off', async () => {
    const page = await open({ ...shell, choose: ['Notifications'] });
    await page.getByText('Web', { exact: true }).waitFor(WAIT);
    const send = (name: string, payload: unknown) =>
      page.evaluate(([n, p]) => (window as unknown as FakeShellWindow).__ostrelEvent(n, p), [name, payload] as const);
    const failed = (endedAt: number) => ({
      id: 'a1', state: 'failed', pid: null, startedAt: endedAt - 100, endedAt, exitCode: 127, restarts: 0, nextRestartAt: null,
      exitReason: 'The program was not found',
    });
    const notices = async () => (await shellCalls(page)).filter((c) => c.shell === 'notify');
    await send('status', failed(Date.now()));
    await expect.poll(notices, WAIT).toEqual([
      { shell: 'notify', title: 'Web failed', body: 'The program was not found', commandId: 'a1' },
    ]);

    await send('show-command', 'a1');
    await page.locator('app-command-detail').waitFor(WAIT);

    await page.locator('.win-btn[title="Menu"]').click();
    await expect.poll(() => page.evaluate(() => localStorage.getItem('notifications')), WAIT).toBe('off');
    await send('status', { ...failed(Date.now()), state: 'running', endedAt: null, exitReason: undefined });
    await send('status', failed(Date.now() + 1));
    await page.waitForTimeout(600);
    expect(await notices()).toHaveLength(1);
  });
});
