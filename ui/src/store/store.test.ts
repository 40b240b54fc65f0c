import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Transport } from '../bridge/transport.js';
import { LOG_CAP, UPDATE_INTERVAL, UiStore } from './store.js';
import { defaultStatus, newCommandDef, type CommandDef, type CommandStatus, type LogLine, type RunState } from '../base/records.js';

/** A transport whose calls wait until the test answers them; records the order of everything. */
class ScriptedTransport implements Transport {
  readonly journal: string[] = [];
  readonly pending: Array<{ cmd: string; args: unknown; resolve: (v: unknown) => void; reject: (e: unknown) => void }> = [];
  readonly listeners = new Map<string, (payload: unknown) => void>();
  /** Answers given at once, by command name. */
  readonly auto = new Map<string, () => unknown>();

  call(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    this.journal.push(`call ${cmd}`);
    const auto = this.auto.get(cmd);
    if (auto) {
      try {
        return Promise.resolve(auto());
      } catch (e) {
        return Promise.reject(e);
      }
    }
    return new Promise((resolve, reject) => this.pending.push({ cmd, args, resolve, reject }));
  }

  listen(event: string, callback: (payload: unknown) => void): void {
    this.journal.push(`listen ${event}`);
    this.listeners.set(event, callback);
  }

  emit(event: string, payload: unknown): void {
    this.listeners.get(event)?.(payload);
  }

  answer(cmd: string, value: unknown): void {
    const i = this.pending.findIndex((p) => p.cmd === cmd);
    if (i < 0) throw new Error(`no pending ${cmd}`);
    const [p] = this.pending.splice(i, 1);
    p!.resolve(value);
  }

  fail(cmd: string, message: string): void {
    const i = this.pending.findIndex((p) => p.cmd === cmd);
    if (i < 0) throw new Error(`no pending ${cmd}`);
    const [p] = this.pending.splice(i, 1);
    p!.reject(new Error(message));
  }
}

const line = (seq: number, text = `line ${seq}`): LogLine => ({ seq, ts: 1000 + seq, kind: 'o', text });
const status = (id: string, state: RunState): CommandStatus => ({ ...defaultStatus(id), state });
const def = (id: string, group = ''): CommandDef => ({ ...newCommandDef(), id, name: id, command: 'x', group });

function makeStore(insideShell = false) {
  const transport = new ScriptedTransport();
  const store = new UiStore({ transport, insideShell, appVersion: () => Promise.resolve('0.4.0') });
  return { transport, store };
}

/** Runs init against a transport that answers the three fetches at once. */
async function loadedStore(commands: CommandDef[] = [], insideShell = false) {
  const { transport, store } = makeStore(insideShell);
  transport.auto.set('get_commands', () => commands);
  transport.auto.set('get_status', () => []);
  transport.auto.set('get_logs', () => ({}));
  await store.init();
  return { transport, store };
}

/** A document whose visibility the test sets. */
class FakeDocument extends EventTarget {
  visibilityState: DocumentVisibilityState = 'visible';
  show(state: DocumentVisibilityState): void {
    this.visibilityState = state;
    this.dispatchEvent(new Event('visibilitychange'));
  }
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('append', () => {
  it('keeps only lines newer than the newest held line, never inserting in the middle', () => {
    const { store } = makeStore();
    store.append('a', [line(5), line(7)]);
    store.append('a', [line(3), line(6), line(8), line(7), line(9)]);
    expect(store.logs('a').get().map((l) => l.seq)).toEqual([5, 7, 8, 9]);
  });

  it('leaves the buffer object untouched when nothing is newer or the batch is empty', () => {
    const { store } = makeStore();
    store.append('a', [line(1), line(2)]);
    const before = store.logs('a').get();
    store.append('a', [line(1), line(2)]);
    store.append('a', []);
    expect(store.logs('a').get()).toBe(before);
  });

  it('trims to the newest LOG_CAP lines', () => {
    const { store } = makeStore();
    store.append('a', Array.from({ length: 6000 }, (_, i) => line(i + 1)));
    const held = store.logs('a').get();
    expect(held).toHaveLength(LOG_CAP);
    expect(held[0]!.seq).toBe(1001);
    expect(held[held.length - 1]!.seq).toBe(6000);
    store.append('a', [line(6001)]);
    expect(store.logs('a').get()).toHaveLength(LOG_CAP);
    expect(store.logs('a').get()[0]!.seq).toBe(1002);
  });

  it('keeps one buffer per command', () => {
    const { store } = makeStore();
    store.append('a', [line(10)]);
    store.append('b', [line(2)]);
    expect(store.logs('b').get().map((l) => l.seq)).toEqual([2]);
    expect(store.logs('missing').get()).toEqual([]);
  });

  it('accepts any positive seq after clearLogs, even when the core refused', async () => {
    const { store, transport } = makeStore();
    store.append('a', [line(50)]);
    const cleared = store.clearLogs('a');
    transport.fail('clear_logs', 'Unknown command');
    await cleared;
    expect(store.logs('a').get()).toEqual([]);
    expect(store.toasts.get().map((t) => [t.text, t.kind])).toEqual([['Unknown command', 'error']]);
    store.append('a', [line(1)]);
    expect(store.logs('a').get().map((l) => l.seq)).toEqual([1]);
  });
});

describe('toasts', () => {
  it('keeps at most three, the oldest going first', () => {
    const { store } = makeStore();
    for (const text of ['one', 'two', 'three', 'four']) store.toast(text);
    expect(store.toasts.get().map((t) => t.text)).toEqual(['two', 'three', 'four']);
    expect(store.toasts.get().map((t) => t.id)).toEqual([2, 3, 4]);
  });

  it.each([
    ['info', undefined, 2200],
    ['error', undefined, 6000],
    ['info', 60_000, 60_000],
  ] as const)('a %s toast (duration %s) lasts %d ms', (kind, duration, lasts) => {
    const { store } = makeStore();
    store.toast('hello', kind, duration);
    vi.advanceTimersByTime(lasts - 1);
    expect(store.toasts.get()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(store.toasts.get()).toHaveLength(0);
  });

  it('dismiss removes one toast at once; its timer later changes nothing', () => {
    const { store } = makeStore();
    const first = store.toast('one');
    store.toast('two', 'error');
    store.dismiss(first);
    expect(store.toasts.get().map((t) => t.text)).toEqual(['two']);
    vi.advanceTimersByTime(2200);
    expect(store.toasts.get().map((t) => t.text)).toEqual(['two']);
  });

  it('a failed action toasts the core message alone and leaves the data as it was', async () => {
    const { store, transport } = await loadedStore([def('a')]);
    const saving = store.save(def('b'));
    transport.fail('save_command', 'The command is empty');
    await expect(saving).resolves.toBe(false);
    expect(store.commands.get().map((c) => c.id)).toEqual(['a']);
    expect(store.toasts.get()).toEqual([{ id: 1, text: 'The command is empty', kind: 'error' }]);
  });
});

describe('derived values', () => {
  it('runningCount counts listed running commands only; anyActive sees every record', async () => {
    const { store, transport } = await loadedStore([def('a'), def('b'), def('c')]);
    expect(store.runningCount.get()).toBe(0);
    expect(store.anyActive.get()).toBe(false);
    transport.emit('status', status('a', 'running'));
    transport.emit('status', status('b', 'stopping'));
    transport.emit('status', status('c', 'restarting'));
    expect(store.runningCount.get()).toBe(1);
    expect(store.anyActive.get()).toBe(true);

    transport.emit('status', status('a', 'stopped'));
    transport.emit('status', status('b', 'stopped'));
    transport.emit('status', status('c', 'failed'));
    transport.emit('status', status('gone', 'running'));
    expect(store.runningCount.get()).toBe(0);
    expect(store.anyActive.get()).toBe(true);

    transport.emit('commands', [def('a'), def('gone')]);
    expect(store.runningCount.get()).toBe(1);
  });

  it('groups are trimmed, distinct, non-empty and in locale order', async () => {
    const { store } = await loadedStore([def('1', ' Tunnels '), def('2', 'dev'), def('3', ''), def('4', 'Tunnels'), def('5', '  '), def('6', 'Ämter')]);
    expect(store.groups.get()).toEqual(['Ämter', 'dev', 'Tunnels']);
  });

  it('info falls back to the default status for that id', () => {
    const { store } = makeStore();
    expect(store.info('x')).toEqual(defaultStatus('x'));
  });
});

describe('init', () => {
  it('subscribes to the core events before sending the three fetches', async () => {
    const { store, transport } = makeStore();
    const done = store.init();
    expect(transport.journal).toEqual([
      'listen status',
      'listen logs',
      'listen commands',
      'listen usage',
      'listen notice',
      'call get_commands',
      'call get_status',
      'call get_logs',
    ]);
    transport.answer('get_commands', [def('a')]);
    transport.answer('get_status', [status('a', 'running')]);
    transport.answer('get_logs', { a: [line(1)] });
    await done;
    expect(store.loaded.get()).toBe(true);
    expect(store.commands.get().map((c) => c.id)).toEqual(['a']);
    expect(store.info('a').state).toBe('running');
    expect(store.logs('a').get()).toHaveLength(1);
  });

  it("shows the shell's notice as a toast of its kind", async () => {
    const { store, transport } = await loadedStore();
    const text = 'commands.json could not be read and was kept as commands.json.broken: EOF';
    transport.emit('notice', { text, kind: 'error' });
    expect(store.toasts.get()).toEqual([{ id: 1, text, kind: 'error' }]);
    vi.advanceTimersByTime(6000);
    expect(store.toasts.get()).toEqual([]);
  });

  it('fetched statuses replace evented ones; fetched lines are appended after evented ones', async () => {
    const { store, transport } = makeStore();
    const done = store.init();
    transport.emit('status', status('a', 'failed'));
    transport.emit('status', status('b', 'running'));
    transport.emit('logs', [{ id: 'a', lines: [line(7)] }]);
    transport.answer('get_logs', { a: [line(5), line(6), line(7), line(8)] });
    transport.answer('get_status', [status('a', 'running')]);
    transport.answer('get_commands', [def('a')]);
    await done;
    expect(store.status.get()).toEqual({ a: status('a', 'running') });
    expect(store.logs('a').get().map((l) => l.seq)).toEqual([7, 8]);
  });

  it('a failed fetch rejects, leaves loaded false and starts no clock; subscriptions still work', async () => {
    const { store, transport } = makeStore(true);
    const done = store.init();
    transport.answer('get_commands', []);
    transport.fail('get_status', 'The core is not ready');
    await expect(done).rejects.toThrow('The core is not ready');
    expect(store.loaded.get()).toBe(false);
    const before = store.now.get();
    vi.advanceTimersByTime(10_000);
    expect(store.now.get()).toBe(before);
    expect(transport.journal).not.toContain('call check_update');
    transport.emit('status', status('a', 'running'));
    expect(store.info('a').state).toBe('running');
  });

  it('the clock ticks every second once loaded', async () => {
    const { store } = await loadedStore();
    const start = store.now.get();
    vi.advanceTimersByTime(1000);
    expect(store.now.get()).toBe(start + 1000);
    vi.advanceTimersByTime(3000);
    expect(store.now.get()).toBe(start + 4000);
  });

  it('the clock rests while the page is hidden and is brought up to date when it is shown', async () => {
    const doc = new FakeDocument();
    doc.visibilityState = 'hidden';
    const { store, transport } = makeStore(false);
    transport.auto.set('get_commands', () => []);
    transport.auto.set('get_status', () => []);
    transport.auto.set('get_logs', () => ({}));
    store.followVisibility(doc as unknown as Document);  // hidden before the first fetch ends
    await store.init();
    const loadedAt = store.now.get();
    vi.advanceTimersByTime(5000);
    expect(store.now.get()).toBe(loadedAt);

    doc.show('visible');
    expect(store.now.get()).toBe(loadedAt + 5000);
    vi.advanceTimersByTime(2000);
    expect(store.now.get()).toBe(loadedAt + 7000);

    doc.show('hidden');
    vi.advanceTimersByTime(60_000);
    expect(store.now.get()).toBe(loadedAt + 7000);
    doc.show('visible');
    doc.show('visible');  // one clock, however often it is shown
    expect(store.now.get()).toBe(loadedAt + 67_000);
    vi.advanceTimersByTime(1000);
    expect(store.now.get()).toBe(loadedAt + 68_000);
    expect(vi.getTimerCount()).toBe(1);
  });

  it('outside the shell the version is "dev" and no update check is ever sent', async () => {
    const { store, transport } = await loadedStore([], false);
    expect(store.version.get()).toBe('dev');
    vi.advanceTimersByTime(2 * UPDATE_INTERVAL);
    expect(transport.journal.filter((j) => j === 'call check_update')).toEqual([]);
  });

  it('inside the shell: version from the shell, a check after 5 s, then every 6 hours from load', async () => {
    const { store, transport } = await loadedStore([], true);
    transport.auto.set('check_update', () => null);
    expect(store.version.get()).toBe('0.4.0');
    const checks = () => transport.journal.filter((j) => j === 'call check_update').length;
    vi.advanceTimersByTime(4999);
    expect(checks()).toBe(0);
    vi.advanceTimersByTime(1);
    expect(checks()).toBe(1);
    vi.advanceTimersByTime(UPDATE_INTERVAL - 5000 - 1);
    expect(checks()).toBe(1);
    vi.advanceTimersByTime(1);
    expect(checks()).toBe(2);
    vi.advanceTimersByTime(UPDATE_INTERVAL);
    expect(checks()).toBe(3);
  });
});

describe('updates', () => {
  it('a manual check reports the offer or the running version', async () => {
    const { store, transport } = await loadedStore([], true);
    transport.auto.set('check_update', () => ({ version: '0.5.0', notes: 'Faster' }));
    await store.checkForUpdate(true);
    expect(store.update.get()).toEqual({ version: '0.5.0', notes: 'Faster' });
    transport.auto.set('check_update', () => null);
    await store.checkForUpdate(true);
    expect(store.update.get()).toBeNull();
    expect(store.toasts.get().map((t) => t.text)).toEqual(['Version 0.5.0 is available', 'ostrel 0.4.0 is up to date']);
  });

  it('a failed silent check shows nothing and keeps the earlier offer; a manual one says why', async () => {
    const { store, transport } = await loadedStore([], true);
    transport.auto.set('check_update', () => ({ version: '0.5.0' }));
    await store.checkForUpdate(false);
    expect(store.toasts.get()).toEqual([]);
    transport.auto.set('check_update', () => {
      throw new Error('network down');
    });
    await store.checkForUpdate(false);
    expect(store.update.get()).toEqual({ version: '0.5.0' });
    expect(store.toasts.get()).toEqual([]);
    await store.checkForUpdate(true);
    expect(store.toasts.get().map((t) => [t.text, t.kind])).toEqual([['Could not check for updates: network down', 'error']]);
  });

  it('installUpdate runs once at a time; a failure replaces every toast by its message', async () => {
    const { store, transport } = await loadedStore([], true);
    store.toast('older');
    const first = store.installUpdate();
    const second = store.installUpdate();
    expect(store.updating.get()).toBe(true);
    expect(transport.journal.filter((j) => j === 'call install_update')).toHaveLength(1);
    expect(store.toasts.get().map((t) => t.text)).toEqual(['older', 'Downloading the update…']);
    vi.advanceTimersByTime(59_999);
    expect(store.toasts.get().map((t) => t.text)).toEqual(['Downloading the update…']);
    transport.fail('install_update', 'signature mismatch');
    await Promise.all([first, second]);
    expect(store.updating.get()).toBe(false);
    expect(store.toasts.get().map((t) => [t.text, t.kind])).toEqual([['Update failed: signature mismatch', 'error']]);
  });
});

describe('actions', () => {
  it.each([
    ['start', 'start_command'],
    ['stop', 'stop_command'],
    ['restart', 'restart_command'],
    ['openInTerminal', 'open_in_terminal'],
  ] as const)('%s sends %s with the id', async (action, cmd) => {
    const { store, transport } = makeStore();
    void store[action]('a');
    expect(transport.pending.map((p) => [p.cmd, p.args])).toEqual([[cmd, { id: 'a' }]]);
  });

  it('toggle stops an active command and starts any other', async () => {
    const { store, transport } = await loadedStore([def('a')]);
    transport.auto.set('stop_command', () => null);
    transport.auto.set('start_command', () => null);
    for (const state of ['running', 'stopping', 'restarting', 'waiting', 'idle', 'failed'] as const) {
      transport.emit('status', status('a', state));
      await store.toggle('a');
    }
    expect(transport.journal.slice(-6)).toEqual([
      'call stop_command',
      'call stop_command',
      'call stop_command',
      'call stop_command',
      'call start_command',
      'call start_command',
    ]);
  });

  it('save, remove and reorder replace the list with a non-null result', async () => {
    const { store, transport } = await loadedStore([def('a'), def('b')]);
    transport.auto.set('save_command', () => [def('a'), def('b'), def('c')]);
    await expect(store.save(def('c'))).resolves.toBe(true);
    expect(store.commands.get().map((c) => c.id)).toEqual(['a', 'b', 'c']);
    transport.auto.set('reorder_commands', () => [def('c'), def('a'), def('b')]);
    void store.reorder(['c', 'a', 'b']);
    await vi.waitFor(() => expect(store.commands.get().map((c) => c.id)).toEqual(['c', 'a', 'b']));
    transport.auto.set('delete_command', () => null);
    await store.remove('c');
    expect(store.commands.get().map((c) => c.id)).toEqual(['c', 'a', 'b']);
    transport.auto.set('save_command', () => null);
    await expect(store.save(def('d'))).resolves.toBe(false);
    // A refusal is toasted and handed to the caller, who can show it by the field it is about.
    transport.auto.set('save_command', () => {
      throw new Error('Unknown command in start order: x');
    });
    const refusals: string[] = [];
    await expect(store.save(def('d'), (message) => refusals.push(message))).resolves.toBe(false);
    expect(refusals).toEqual(['Unknown command in start order: x']);
    expect(store.toasts.get().at(-1)).toMatchObject({ text: 'Unknown command in start order: x', kind: 'error' });
  });
});

describe('starting groups', () => {
  const up = (id: string, ready: boolean): CommandStatus => ({ ...status(id, 'running'), ready });
  const waiting = (id: string, waitingFor: string[]): CommandStatus => ({ ...status(id, 'waiting'), waitingFor });

  it('a started group counts as starting until no member waits or is running unready', async () => {
    const { store, transport } = await loadedStore([def('db', 'Stack'), def('api', ' Stack '), def('web', 'Stack'), def('x')]);
    const done = store.startGroup('Stack');
    expect(store.startingGroups.get()).toEqual(new Set(['Stack']));
    expect(transport.pending.map((p) => [p.cmd, p.args])).toEqual([['start_group', { group: 'Stack' }]]);
    // The core reports the starts before it answers.
    transport.emit('status', up('db', false));
    transport.emit('status', waiting('api', ['db']));
    transport.emit('status', waiting('web', ['api']));
    transport.answer('start_group', null);
    await done;
    expect(store.startingGroups.get().has('Stack')).toBe(true);
    transport.emit('status', up('db', true));
    transport.emit('status', up('api', false));
    transport.emit('status', up('web', false));
    transport.emit('status', up('x', false)); // not a member
    transport.emit('status', up('api', true));
    expect(store.startingGroups.get().has('Stack')).toBe(true);
    transport.emit('status', up('web', true));
    expect(store.startingGroups.get().size).toBe(0);
  });

  it('waits for the news of the starts when the answer comes first', async () => {
    const { store, transport } = await loadedStore([def('db', 'Stack'), def('api', 'Stack')]);
    transport.auto.set('start_group', () => null);
    await store.startGroup('Stack');
    expect(store.startingGroups.get().has('Stack')).toBe(true);
    transport.emit('status', up('db', false));
    transport.emit('status', waiting('api', ['db']));
    transport.emit('status', up('db', true));
    transport.emit('status', up('api', false));
    expect(store.startingGroups.get().has('Stack')).toBe(true);
    transport.emit('status', up('api', true));
    expect(store.startingGroups.get().size).toBe(0);
  });

  it('ends at once when nothing was left to start, or the start failed', async () => {
    const { store, transport } = await loadedStore([def('db', 'Stack'), def('api', 'Stack')]);
    transport.emit('status', up('db', true));
    transport.emit('status', up('api', true));
    transport.auto.set('start_group', () => null);
    await store.startGroup('Stack');
    expect(store.startingGroups.get().size).toBe(0);
    transport.auto.set('start_group', () => {
      throw new Error('No commands in the group Nothing');
    });
    await store.startGroup('Nothing');
    expect(store.startingGroups.get().size).toBe(0);
  });

  it('a failed member does not keep the group starting', async () => {
    const { store, transport } = await loadedStore([def('db', 'Stack'), def('api', 'Stack')]);
    const done = store.startGroup('Stack');
    transport.emit('status', up('db', false));
    transport.emit('status', waiting('api', ['db']));
    transport.answer('start_group', null);
    await done;
    transport.emit('status', status('db', 'failed'));
    expect(store.startingGroups.get().has('Stack')).toBe(true);
    // The core ends the wait of what waited for it (cancelled or failed): nothing is starting.
    transport.emit('status', status('api', 'stopped'));
    expect(store.startingGroups.get().size).toBe(0);
  });
});

describe('failure notifications', () => {
  async function notifyingStore() {
    const sent: Array<[string, string, string]> = [];
    const transport = new ScriptedTransport();
    const store = new UiStore({ transport, insideShell: false, notify: (...n) => sent.push(n) });
    transport.auto.set('get_commands', () => [{ ...def('a'), name: 'API' }]);
    transport.auto.set('get_status', () => []);
    transport.auto.set('get_logs', () => ({}));
    await store.init();
    return { store, transport, sent };
  }
  const failed = (endedAt: number, extra: Partial<CommandStatus> = {}): CommandStatus => ({
    ...status('a', 'failed'),
    startedAt: 0,
    endedAt,
    exitCode: 1,
    ...extra,
  });

  it('sends one notice after the run ends, naming what the exit meant or the last error line', async () => {
    const { transport, sent } = await notifyingStore();
    transport.emit('status', failed(10, { exitCode: 127, exitReason: 'The program was not found' }));
    expect(sent).toEqual([]); // its last lines may still be on their way
    vi.advanceTimersByTime(300);
    expect(sent).toEqual([['API failed', 'The program was not found', 'a']]);

    transport.emit('status', { ...status('a', 'running'), startedAt: 20 });
    transport.emit('status', failed(30));
    transport.emit('logs', [
      {
        id: 'a',
        lines: [
          { seq: 1, ts: 1, kind: 'e', text: 'Error: listen EADDRINUSE :::3000' },
          { seq: 2, ts: 2, kind: 's', text: 'Exited with code 1' },
        ],
      },
    ]);
    vi.advanceTimersByTime(300);
    expect(sent[1]).toEqual(['API failed', 'Error: listen EADDRINUSE :::3000', 'a']);
  });

  it('sends nothing while the switch is off', async () => {
    const { store, transport, sent } = await notifyingStore();
    store.notificationsOn.set(false);
    transport.emit('status', failed(10));
    vi.advanceTimersByTime(1000);
    expect(sent).toEqual([]);
  });
});

describe('usage', () => {
  const watchCalls = (t: ScriptedTransport) => t.pending.filter((p) => p.cmd === 'watch_usage').map((p) => p.args);
  const web = { id: 'web', cpu: 3.2, memory: 148e6, processes: 4, ports: [{ proto: 'tcp', address: '::', port: 5173 }] };

  it('is watched while the page is shown, and only then', async () => {
    const { store, transport } = await loadedStore([def('web'), def('db')]);
    const doc = new FakeDocument();
    transport.emit('usage', [web]);
    expect(store.usage.get()).toEqual({});

    store.followVisibility(doc as unknown as Document);
    doc.show('visible');
    expect(watchCalls(transport)).toEqual([{ on: true }]);

    transport.emit('status', status('web', 'running'));
    transport.emit('status', status('db', 'exited'));
    transport.emit('usage', [web, { ...web, id: 'db' }]);
    expect(store.usageOf('web')).toEqual(web);
    expect(store.usageOf('db')).toBeUndefined();  // no longer running: its last figures do not count

    doc.show('hidden');
    doc.show('hidden');
    expect(watchCalls(transport)).toEqual([{ on: true }, { on: false }]);
    expect(store.usageOf('web')).toBeUndefined();
    transport.emit('usage', [web]);  // one already on its way
    expect(store.usageOf('web')).toBeUndefined();
  });

  it('stays quiet when the core does not know the command', async () => {
    const { store, transport } = await loadedStore();
    transport.auto.set('watch_usage', () => {
      throw new Error('Command watch_usage not found');
    });
    store.watchUsage(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.toasts.get()).toEqual([]);
  });
});
