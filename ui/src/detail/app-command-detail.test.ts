import { afterEach, describe, expect, it } from 'vitest';
import { defaultStatus, newCommandDef, store, type CommandStatus } from '../store/index.js';
import { AppCommandDetail } from './app-command-detail.js';

afterEach(() => {
  document.body.replaceChildren();
  store.commands.set([]);
  store.status.set({});
});

describe('app-command-detail', () => {
  const now = 10_000_000;
  it.each<[string, Partial<CommandStatus>, string]>([
    ['idle', { state: 'idle' }, 'Not started'],
    ['running', { state: 'running', startedAt: now - (2 * 60 + 13) * 60_000, restarts: 2, pid: 4242 }, 'Running · 2h 13m · ↻2 · pid 4242'],
    ['stopping', { state: 'stopping', pid: 4242 }, 'Stopping · pid 4242'],
    ['stopped', { state: 'stopped', exitCode: 1, endedAt: now }, 'Stopped · just now'],
    ['exited', { state: 'exited', exitCode: 0, endedAt: now - 26 * 60_000 }, 'Finished · 26m ago'],
    ['failed', { state: 'failed', exitCode: 3, endedAt: now - 7_200_000 }, 'Failed · exit 3 · 2h ago'],
    ['restarting', { state: 'restarting', exitCode: 1, nextRestartAt: now + 7_200 }, 'Restarting · exit 1 · retry in 8s'],
  ])('heads the status line of a %s command with its label', async (_state, fields, line) => {
    store.commands.set([{ ...newCommandDef(), id: 'a', name: 'API', command: 'dotnet run' }]);
    store.status.set({ a: { ...defaultStatus('a'), ...fields } });
    store.now.set(now);
    const detail = document.createElement('app-command-detail') as AppCommandDetail;
    detail.commandId = 'a';
    document.body.append(detail);
    await detail.updateComplete;
    expect(detail.shadowRoot!.querySelector('.status')!.textContent).toBe(line);
  });

  it('shows what the last exit meant under the status line, and nothing when the core did not say', async () => {
    store.commands.set([{ ...newCommandDef(), id: 'a', name: 'API', command: 'dotnet run' }]);
    store.status.set({
      a: { ...defaultStatus('a'), state: 'failed', exitCode: 139, exitReason: 'Ended by signal SIGSEGV (segmentation fault)' },
    });
    const detail = document.createElement('app-command-detail') as AppCommandDetail;
    detail.commandId = 'a';
    document.body.append(detail);
    await detail.updateComplete;
    expect(detail.shadowRoot!.querySelector('.reason')!.textContent).toBe('Ended by signal SIGSEGV (segmentation fault)');
    store.status.set({ a: { ...defaultStatus('a'), state: 'failed', exitCode: 1 } });
    await detail.updateComplete;
    expect(detail.shadowRoot!.querySelector('.reason')).toBeNull();
  });
});
