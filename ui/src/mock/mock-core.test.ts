import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CommandDef, CommandStatus, CommandUsage, LogBatch } from '../base/records.js';
import { DEMO_IDS, DEMO_SCRIPTS, demoCommands } from './demo.js';
import { MockCore, STORAGE_KEY } from './mock-core.js';

function memoryStorage(initial: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(initial));
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    getItem: (k) => map.get(k) ?? null,
    key: (i) => [...map.keys()][i] ?? null,
    removeItem: (k) => void map.delete(k),
    setItem: (k, v) => void map.set(k, v),
  };
}

function recorded(core: MockCore) {
  const lines: Array<[string, string, string]> = [];
  const statuses: CommandStatus[] = [];
  core.listen('logs', (p) => {
    for (const b of p as LogBatch[]) for (const l of b.lines) lines.push([b.id, l.kind, l.text]);
  });
  core.listen('status', (p) => statuses.push(p as CommandStatus));
  return { lines, statuses };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('MockCore', () => {
  it('starts from the five demo commands, each with its own palette colour', async () => {
    const core = new MockCore(memoryStorage());
    const list = (await core.invoke('get_commands')) as CommandDef[];
    expect(list.map((c) => c.group)).toEqual(['Tunnels', 'Tunnels', 'Dev', 'Dev', '']);
    expect(new Set(list.map((c) => c.color)).size).toBe(5);
    expect(list[0]).toMatchObject({ autoRestart: true, runOnStartup: true });
    expect(list[0]!.command).toContain(' -R ');
    expect(list[3]).toMatchObject({ shell: 'powershell', env: 'ASPNETCORE_ENVIRONMENT=Development' });
    expect(list[4]!.command).toBe('docker system prune -f');
  });

  it('keeps the list in storage; an unreadable stored list falls back to the demo list', async () => {
    const storage = memoryStorage();
    const core = new MockCore(storage);
    const seen: unknown[] = [];
    core.listen('commands', (p) => seen.push(p));
    const edited = { ...demoCommands()[1]!, name: 'Renamed' };
    await core.invoke('save_command', { def: edited });
    expect(seen).toHaveLength(1);
    const again = new MockCore(storage);
    expect(((await again.invoke('get_commands')) as CommandDef[])[1]!.name).toBe('Renamed');
    const broken = new MockCore(memoryStorage({ [STORAGE_KEY]: '{not json' }));
    expect(((await broken.invoke('get_commands')) as CommandDef[])).toHaveLength(5);
  });

  it('a start prints two notices, then the script with every fourth line as error output', async () => {
    const core = new MockCore(memoryStorage());
    const { lines, statuses } = recorded(core);
    await core.invoke('start_command', { id: DEMO_IDS.api });
    expect(lines[0]).toEqual([DEMO_IDS.api, 's', `$ ${demoCommands()[3]!.command}`]);
    expect(lines[1]![2]).toMatch(/^Started · pid \d+$/);
    const pid = Number(/\d+$/.exec(lines[1]![2])![0]);
    expect(pid).toBeGreaterThanOrEqual(1000);
    expect(pid).toBeLessThanOrEqual(30999);
    expect(statuses.at(-1)).toMatchObject({ state: 'running', ready: false, pid, endedAt: null, exitCode: null });
    const script = DEMO_SCRIPTS[DEMO_IDS.api]!;
    vi.advanceTimersByTime(700 * script.length);
    // Without a readiness rule the run is ready a second after it starts, between two script lines.
    expect(lines.slice(2).map(([, kind, text]) => [kind, text])).toEqual([
      ...script.slice(0, 1).map((t) => ['o', t]),
      ['s', 'Ready'],
      ...script.slice(1).map((t, n) => [n % 4 === 2 ? 'e' : 'o', t]),
    ]);
    expect(statuses.at(-1)).toMatchObject({ state: 'running', ready: true });
  });

  it('a stop prints "Stopping…", then "Stopped" 300 ms later with exit code 1', async () => {
    const core = new MockCore(memoryStorage());
    const { lines, statuses } = recorded(core);
    await core.invoke('start_command', { id: DEMO_IDS.devServer });
    await core.invoke('stop_command', { id: DEMO_IDS.devServer });
    expect(lines.at(-1)).toEqual([DEMO_IDS.devServer, 's', 'Stopping…']);
    expect(statuses.at(-1)!.state).toBe('stopping');
    vi.advanceTimersByTime(299);
    expect(statuses.at(-1)!.state).toBe('stopping');
    vi.advanceTimersByTime(1);
    expect(lines.at(-1)).toEqual([DEMO_IDS.devServer, 's', 'Stopped']);
    expect(statuses.at(-1)).toMatchObject({ state: 'stopped', exitCode: 1, pid: null });
    const count = lines.length;
    vi.advanceTimersByTime(5000);
    expect(lines).toHaveLength(count);
  });

  it('the one-shot prune prints its output after 900 ms and exits with code 0', async () => {
    const core = new MockCore(memoryStorage());
    const { lines, statuses } = recorded(core);
    await core.invoke('start_command', { id: DEMO_IDS.prune });
    vi.advanceTimersByTime(900);
    expect(lines.slice(2).map(([, kind, text]) => `${kind} ${text}`)).toEqual([
      'o Deleted Containers:',
      'o 4f1c7b2e9a0d',
      'o Total reclaimed space: 1.284GB',
      's Exited with code 0',
    ]);
    expect(statuses.at(-1)).toMatchObject({ state: 'exited', exitCode: 0, pid: null });
  });

  it('rejects an unknown command id, numbers lines across commands, and sorts by the given ids', async () => {
    const core = new MockCore(memoryStorage());
    await expect(core.invoke('start_command', { id: 'nope' })).rejects.toThrow('Unknown command');
    await core.invoke('start_command', { id: DEMO_IDS.api });
    await core.invoke('start_command', { id: DEMO_IDS.devServer });
    const logs = (await core.invoke('get_logs')) as Record<string, Array<{ seq: number }>>;
    expect([...logs[DEMO_IDS.api]!, ...logs[DEMO_IDS.devServer]!].map((l) => l.seq)).toEqual([1, 2, 3, 4]);
    const ids = [DEMO_IDS.prune, DEMO_IDS.tunnel];
    const list = (await core.invoke('reorder_commands', { ids })) as CommandDef[];
    expect(list.map((c) => c.id)).toEqual([DEMO_IDS.portForward, DEMO_IDS.devServer, DEMO_IDS.api, DEMO_IDS.prune, DEMO_IDS.tunnel]);
    await core.invoke('clear_logs', { id: DEMO_IDS.api });
    expect(((await core.invoke('get_logs')) as Record<string, unknown[]>)[DEMO_IDS.api]).toEqual([]);
  });

  it('opens with a long-running tunnel, a failing forward and a prune that ended 26 minutes ago', async () => {
    const core = new MockCore(memoryStorage());
    const now = Date.now();
    core.openingScene();
    const status = Object.fromEntries(((await core.invoke('get_status')) as CommandStatus[]).map((s) => [s.id, s]));
    expect(status[DEMO_IDS.tunnel]).toMatchObject({ state: 'running', restarts: 2, startedAt: now - 133 * 60_000 });
    expect(status[DEMO_IDS.devServer]!.state).toBe('running');
    expect(status[DEMO_IDS.portForward]).toMatchObject({ state: 'restarting', exitCode: 1, restarts: 3, endedAt: now, nextRestartAt: now + 8000 });
    expect(status[DEMO_IDS.prune]).toMatchObject({ state: 'exited', exitCode: 0, endedAt: now - 26 * 60_000 });
    expect(status[DEMO_IDS.api]).toBeUndefined();
    const logs = (await core.invoke('get_logs')) as Record<string, Array<{ kind: string; text: string }>>;
    expect(logs[DEMO_IDS.portForward]!.map((l) => l.kind)).toEqual(['s', 'e', 's', 's']);
    expect(logs[DEMO_IDS.portForward]!.map((l) => l.text).slice(1)).toEqual([
      'error: unable to forward port because pod is not running. Current status=Pending',
      'Exited with code 1',
      'Restarting in 8s',
    ]);
    // The mock never advances a restarting command by itself.
    vi.advanceTimersByTime(60_000);
    const later = ((await core.invoke('get_status')) as CommandStatus[]).find((s) => s.id === DEMO_IDS.portForward);
    expect(later!.state).toBe('restarting');
  });

  it('stopping a restarting command cancels the restart and leaves it stopped, as the core does', async () => {
    const core = new MockCore(memoryStorage());
    core.openingScene();
    const { lines, statuses } = recorded(core);
    await core.invoke('stop_command', { id: DEMO_IDS.portForward });
    expect(lines).toEqual([[DEMO_IDS.portForward, 's', 'Auto-restart cancelled']]);
    expect(statuses).toHaveLength(1);
    expect(statuses[0]).toMatchObject({ id: DEMO_IDS.portForward, state: 'stopped', nextRestartAt: null, exitCode: 1, restarts: 3 });
    // A second stop finds nothing to cancel.
    await core.invoke('stop_command', { id: DEMO_IDS.portForward });
    expect(lines).toHaveLength(1);
  });

  it('stop_all stops every command with a record; restart starts again 400 ms after the stop', async () => {
    const core = new MockCore(memoryStorage());
    const { statuses } = recorded(core);
    core.openingScene();
    await core.invoke('stop_all');
    vi.advanceTimersByTime(300);
    const last = (id: string) => statuses.filter((s) => s.id === id).at(-1)!.state;
    expect([last(DEMO_IDS.tunnel), last(DEMO_IDS.devServer), last(DEMO_IDS.portForward)]).toEqual(['stopped', 'stopped', 'stopped']);
    await core.invoke('restart_command', { id: DEMO_IDS.devServer });
    vi.advanceTimersByTime(399);
    expect(last(DEMO_IDS.devServer)).toBe('stopped');
    vi.advanceTimersByTime(1);
    expect(last(DEMO_IDS.devServer)).toBe('running');
  });

  it('sends usage of its running commands every 2 s while watched, as the core does', async () => {
    const core = new MockCore(memoryStorage());
    const events: CommandUsage[][] = [];
    core.listen('usage', (p) => events.push(p as CommandUsage[]));
    core.start(DEMO_IDS.devServer);
    core.start(DEMO_IDS.api);
    await core.invoke('stop_command', { id: DEMO_IDS.api });
    vi.advanceTimersByTime(1000);  // the API has stopped by now
    expect(events).toEqual([]);

    await core.invoke('watch_usage', { on: true });
    await core.invoke('watch_usage', { on: true });
    expect(events).toHaveLength(1);
    vi.advanceTimersByTime(4000);
    expect(events).toHaveLength(3);
    for (const event of events) {
      expect(event.map((u) => u.id)).toEqual([DEMO_IDS.devServer]);
      const [dev] = event;
      expect(dev!.processes).toBe(4);
      expect(dev!.cpu).toBeGreaterThanOrEqual(1.5);
      expect(dev!.cpu).toBeLessThanOrEqual(8.5);
      expect(dev!.memory / 1024 / 1024).toBeCloseTo(148, -1);
      expect(dev!.ports).toContainEqual({ proto: 'tcp', address: '::1', port: 5173 });
    }

    await core.invoke('watch_usage', { on: false });
    vi.advanceTimersByTime(10_000);
    expect(events).toHaveLength(3);
  });
});

describe('MockCore start order', () => {
  const stackDef = (id: string, name: string, more: Partial<CommandDef> = {}): CommandDef => ({
    ...demoCommands()[4]!,
    id,
    name,
    command: `run ${id}`,
    group: 'Stack',
    ...more,
  });
  /** db; api after db, ready once its port answers; web after api, ready at a line. */
  const stack = () => [
    stackDef('db', 'Postgres'),
    stackDef('api', 'Orders API', { startAfter: ['db'], readyWhen: 'port:5080' }),
    stackDef('web', 'Web', { startAfter: ['api'], readyWhen: 'line:^Local: +http' }),
  ];
  const stateOf = async (core: MockCore) =>
    Object.fromEntries(((await core.invoke('get_status')) as CommandStatus[]).map((s) => [s.id, s.ready ? 'ready' : s.state]));

  it('starts a chain in order, each once the one before is ready', async () => {
    const core = new MockCore(memoryStorage({ [STORAGE_KEY]: JSON.stringify(stack()) }));
    const { lines, statuses } = recorded(core);
    await core.invoke('start_command', { id: 'web' });
    expect(await stateOf(core)).toEqual({ db: 'running', api: 'waiting', web: 'waiting' });
    expect(statuses.filter((s) => s.state === 'waiting').map((s) => [s.id, s.waitingFor])).toEqual([
      ['api', ['db']],
      ['web', ['api']],
    ]);
    expect(lines.filter(([, , text]) => text.startsWith('Waiting'))).toEqual([
      ['api', 's', 'Waiting for Postgres'],
      ['web', 's', 'Waiting for Orders API'],
    ]);
    vi.advanceTimersByTime(999);
    expect((await stateOf(core)).api).toBe('waiting');
    vi.advanceTimersByTime(1);
    expect(await stateOf(core)).toEqual({ db: 'ready', api: 'running', web: 'waiting' });
    expect(statuses.find((s) => s.id === 'api' && s.state === 'running')).not.toHaveProperty('waitingFor');
    vi.advanceTimersByTime(1200);
    expect(lines.filter(([id, kind]) => id === 'api' && kind === 's').at(-1)![2]).toBe('Ready · port 5080 answers');
    expect(await stateOf(core)).toEqual({ db: 'ready', api: 'ready', web: 'running' });
    // Only an output line that matches, colours removed, makes the web server ready.
    core.printBatch('web', [{ kind: 's', text: 'Local: http://x' }, { kind: 'o', text: 'Network: http://y' }]);
    expect((await stateOf(core)).web).toBe('running');
    core.printBatch('web', [{ kind: 'o', text: '\x1b[1mLocal\x1b[22m:   http://localhost:5173/' }]);
    expect(await stateOf(core)).toEqual({ db: 'ready', api: 'ready', web: 'ready' });
    expect(lines.filter(([id, , text]) => id === 'db' && text.startsWith('$ '))).toHaveLength(1);
  });

  it('a group starts in list order, each through the ordered start; a stop while waiting cancels only that start', async () => {
    const [db, api, web] = stack();
    const core = new MockCore(memoryStorage({ [STORAGE_KEY]: JSON.stringify([web, api, db]) }));
    const { lines } = recorded(core);
    await core.invoke('start_group', { group: 'Stack' });
    expect(await stateOf(core)).toEqual({ db: 'running', api: 'waiting', web: 'waiting' });
    expect(lines.filter(([, , text]) => text.startsWith('$ ')).map(([id]) => id)).toEqual(['db']);
    await expect(core.invoke('start_command', { id: 'api' })).rejects.toThrow('Orders API is already waiting to start');
    await core.invoke('stop_command', { id: 'web' });
    expect(lines.at(-1)).toEqual(['web', 's', 'Stopped']);
    vi.advanceTimersByTime(5000);
    expect(await stateOf(core)).toEqual({ db: 'ready', api: 'ready', web: 'stopped' });
  });

  it('a start fails when what it waits for ends before it is ready, and so do the starts after it', async () => {
    const core = new MockCore(memoryStorage({ [STORAGE_KEY]: JSON.stringify(stack()) }));
    const { lines } = recorded(core);
    await core.invoke('start_command', { id: 'web' });
    await core.invoke('stop_command', { id: 'db' });
    vi.advanceTimersByTime(300);
    expect(await stateOf(core)).toEqual({ db: 'stopped', api: 'failed', web: 'failed' });
    expect(lines.filter(([, , text]) => text.startsWith('Failed'))).toEqual([
      ['api', 's', 'Failed to start: Postgres stopped before it was ready'],
      ['web', 's', 'Failed to start: Orders API failed before it was ready'],
    ]);
  });

  it('refuses a cycle, an unknown id and a malformed readiness rule, changing nothing', async () => {
    const storage = memoryStorage({ [STORAGE_KEY]: JSON.stringify(stack()) });
    const core = new MockCore(storage);
    const before = storage.getItem(STORAGE_KEY);
    const [db] = stack();
    const refused: [Partial<CommandDef>, string][] = [
      [{ startAfter: ['web'] }, 'Start order has a cycle: Postgres → Web → Orders API → Postgres'],
      [{ startAfter: ['db'] }, 'Start order has a cycle: Postgres → Postgres'],
      [{ startAfter: ['gone'] }, 'Unknown command in start order: gone'],
      [{ readyWhen: 'port:0' }, 'Ready when: the port must be a number from 1 to 65535'],
      [{ readyWhen: 'port:80a' }, 'Ready when: the port must be a number from 1 to 65535'],
      [{ readyWhen: 'line:' }, 'Ready when: the output line pattern is empty'],
      [{ readyWhen: 'line:(' }, 'Ready when: the output line pattern is not a valid regular expression ('],
      [{ readyWhen: 'after:3s' }, 'Ready when must be "port:{number}" or "line:{pattern}"'],
    ];
    for (const [fields, message] of refused) {
      await expect(core.invoke('save_command', { def: { ...db, ...fields } }), message).rejects.toThrow(message);
    }
    expect(storage.getItem(STORAGE_KEY)).toBe(before);
    // A port with spaces around it is taken; empty values are stored as not set.
    const saved = (await core.invoke('save_command', { def: { ...db, readyWhen: 'port: 5432 ', startAfter: [] } })) as CommandDef[];
    expect(saved[0]!.readyWhen).toBe('port: 5432 ');
    expect(saved[0]).not.toHaveProperty('startAfter');
    const cleared = (await core.invoke('save_command', { def: { ...db, readyWhen: '' } })) as CommandDef[];
    expect(cleared[0]).not.toHaveProperty('readyWhen');
  });
});
