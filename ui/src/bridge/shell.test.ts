import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  autostartQuery,
  isOpenableUrl,
  menuConsoleText,
  openUrl,
  pickFolder,
  popupMenu,
  toShellItems,
  type MenuItem,
} from './shell.js';
import { errorText } from './transport.js';

afterEach(() => vi.restoreAllMocks());

const items = (run: (what: string) => void): MenuItem[] => [
  { text: 'New command', action: () => run('new') },
  { separator: true },
  { text: 'Theme', items: [{ text: 'Vorn', checked: true, action: () => run('vorn') }, { text: 'Nord', checked: false, action: () => run('nord') }] },
  { text: 'ostrel dev', enabled: false, action: () => run('never') },
];

describe('menus', () => {
  it('outside the shell a menu is written to the console and nothing runs', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const run = vi.fn();
    await popupMenu(items(run));
    expect(log).toHaveBeenCalledWith('[menu] New command | — | Theme | ostrel dev');
    expect(run).not.toHaveBeenCalled();
    expect(menuConsoleText([])).toBe('[menu] ');
  });

  it('for the shell every plain and check item gets its own id, mapped to its action', () => {
    const run = vi.fn();
    const actions = new Map<string, () => void>();
    const shellItems = toShellItems(items(run), actions);
    expect(shellItems).toEqual([
      { id: '1', text: 'New command', enabled: true },
      { separator: true },
      {
        text: 'Theme',
        items: [
          { id: '2', text: 'Vorn', enabled: true, checked: true },
          { id: '3', text: 'Nord', enabled: true, checked: false },
        ],
      },
      { id: '4', text: 'ostrel dev', enabled: false },
    ]);
    actions.get('3')!();
    expect(run).toHaveBeenCalledWith('nord');
  });
});

describe('browser fallbacks', () => {
  it.each([
    ['/srv/app', '/srv/app'],
    ['', null],
    [null, null],
  ])('pickFolder answers %j with %j', async (answer, want) => {
    const prompt = vi.fn().mockReturnValue(answer);
    Object.defineProperty(window, 'prompt', { value: prompt, configurable: true, writable: true });
    await expect(pickFolder('/home')).resolves.toBe(want);
    expect(prompt).toHaveBeenCalledWith('Folder', '/home');
  });

  it('start at login reads as off', async () => {
    await expect(autostartQuery()).resolves.toBe(false);
  });
});

describe('errorText', () => {
  it.each([
    [new Error('The command is empty'), 'The command is empty'],
    ['plain text', 'plain text'],
    [{ message: 'from a plain object' }, 'from a plain object'],
    [42, '42'],
  ])('%j', (error, text) => {
    expect(errorText(error)).toBe(text);
  });
});

describe('isOpenableUrl', () => {
  it.each([
    ['http://localhost:5173/', true],
    ['http://127.0.0.1:1/', true],
    ['http://localhost:65535/', true],
    ['http://localhost:65536/', false],
    ['http://localhost:0/', false],
    ['http://localhost:05173/', false],
    ['http://localhost/', false],
    ['http://localhost:5173', false],
    ['http://localhost:5173/admin', false],
    ['http://localhost:5173/?q=1', false],
    ['https://localhost:5173/', false],
    ['http://localhost.evil.com:5173/', false],
    ['http://user@localhost:5173/', false],
    ['http://[::1]:5173/', false],
    ['http://example.com:5173/', false],
    ['file:///etc/passwd', false],
    ['javascript:alert(1)', false],
    ['HTTP://LOCALHOST:5173/', false],
    ['http://localhost:5173/\n', false],
  ])('%s', (url, ok) => {
    expect(isOpenableUrl(url)).toBe(ok);
  });
});

describe('openUrl in a browser', () => {
  it('opens the two loopback forms in a new tab and refuses every other address', async () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    await openUrl('http://localhost:5173/');
    expect(open).toHaveBeenCalledWith('http://localhost:5173/', '_blank', 'noopener');
    await expect(openUrl('http://example.com:5173/')).rejects.toThrow(
      'Only http://localhost:{port}/ and http://127.0.0.1:{port}/ addresses can be opened',
    );
    expect(open).toHaveBeenCalledTimes(1);
  });
});
