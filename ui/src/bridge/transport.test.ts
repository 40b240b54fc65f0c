import { afterEach, describe, expect, it, vi } from 'vitest';

type Transport = typeof import('./transport.js');
type Shell = typeof import('./shell.js');

/** Loads the bridge modules fresh, as a page inside the desktop shell would. */
async function insideFakeShell() {
  const ostrel = { postMessage: vi.fn((_m: unknown): Promise<unknown> => Promise.resolve(['ok'])) };
  const shell = { postMessage: vi.fn((_m: unknown): Promise<unknown> => Promise.resolve('3')) };
  (globalThis as Record<string, unknown>).webkit = { messageHandlers: { ostrel, shell } };
  vi.resetModules();
  const transport: Transport = await import('./transport.js');
  const services: Shell = await import('./shell.js');
  return { ostrel, shell, transport, services };
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>).webkit;
  delete (globalThis as Record<string, unknown>).__ostrelEvent;
  vi.restoreAllMocks();
});

describe('inside the desktop shell', () => {
  it('sends {cmd, args} to the ostrel handler, and {cmd} alone without arguments', async () => {
    const { ostrel, transport } = await insideFakeShell();
    expect(transport.insideShell).toBe(true);
    await expect(transport.bridgeCall('delete_command', { id: 'a' })).resolves.toEqual(['ok']);
    await transport.bridgeCall('stop_all');
    expect(ostrel.postMessage.mock.calls.map((c) => c[0])).toEqual([{ cmd: 'delete_command', args: { id: 'a' } }, { cmd: 'stop_all' }]);
  });

  it('passes the core message of a rejection on unchanged', async () => {
    const { ostrel, transport } = await insideFakeShell();
    ostrel.postMessage.mockReturnValueOnce(Promise.reject(new Error('The command is empty')));
    await expect(transport.bridgeCall('save_command', { def: {} })).rejects.toThrow(/^The command is empty$/);
  });

  it('delivers window.__ostrelEvent calls to every listener of that name; one throwing stops no other', async () => {
    const { transport } = await insideFakeShell();
    const deliver = () => (globalThis as unknown as { __ostrelEvent: (n: string, p: unknown) => void }).__ostrelEvent;
    expect((globalThis as Record<string, unknown>).__ostrelEvent).toBeUndefined();
    const seen: unknown[] = [];
    vi.spyOn(console, 'error').mockImplementation(() => {});
    transport.bridgeListen('status', () => {
      throw new Error('view bug');
    });
    transport.bridgeListen('status', (p) => seen.push(p));
    transport.bridgeListen('logs', (p) => seen.push(['logs', p]));
    deliver()('status', { id: 'a', state: 'running' });
    deliver()('commands', []);
    expect(seen).toEqual([{ id: 'a', state: 'running' }]);
  });

  it('menus go to the shell with ids, and the chosen id runs its action', async () => {
    const { shell, services } = await insideFakeShell();
    const run = vi.fn();
    await services.popupMenu([
      { text: 'One', action: () => run('one') },
      { separator: true },
      { text: 'Sub', items: [{ text: 'Two', checked: true, action: () => run('two') }, { text: 'Three', action: () => run('three') }] },
    ]);
    expect(shell.postMessage).toHaveBeenCalledWith({
      op: 'popupMenu',
      items: [
        { id: '1', text: 'One', enabled: true },
        { separator: true },
        { text: 'Sub', items: [{ id: '2', text: 'Two', enabled: true, checked: true }, { id: '3', text: 'Three', enabled: true }] },
      ],
    });
    expect(run.mock.calls).toEqual([['three']]);
  });

  it('window services call the shell; answers are read strictly', async () => {
    const { shell, services } = await insideFakeShell();
    shell.postMessage.mockImplementation((m: unknown) => {
      const op = (m as { op: string }).op;
      const answers: Record<string, unknown> = { confirm: true, pickFolder: '', autostart: 'yes', platform: 'linux', version: '0.4.1' };
      return Promise.resolve(answers[op] ?? null);
    });
    await expect(services.confirmDialog('Delete "x"?')).resolves.toBe(true);
    await expect(services.pickFolder('/srv')).resolves.toBeNull();
    await expect(services.autostartQuery()).resolves.toBe(false);
    await expect(services.shellPlatform()).resolves.toBe('linux');
    await expect(services.appVersion()).resolves.toBe('0.4.1');
    services.setAlwaysOnTop(true);
    expect(shell.postMessage.mock.calls.map((c) => c[0])).toEqual([
      { op: 'confirm', message: 'Delete "x"?', okLabel: 'Delete' },
      { op: 'pickFolder', current: '/srv' },
      { op: 'autostart', action: 'query' },
      { op: 'platform' },
      { op: 'version' },
      { op: 'setAlwaysOnTop', on: true },
    ]);
  });
});

describe('in a plain browser', () => {
  it('is not inside the shell and never defines the event function', async () => {
    vi.resetModules();
    const transport: Transport = await import('./transport.js');
    expect(transport.insideShell).toBe(false);
    transport.shellListen('focus', () => {});
    expect((globalThis as Record<string, unknown>).__ostrelEvent).toBeUndefined();
    await expect(transport.shellCall('hide')).rejects.toThrow('The window shell is not available');
  });
});
