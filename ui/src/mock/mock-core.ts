// An in-page stand-in for the core, for the browser preview: demo commands, fake runs with
// scripted output, and the command list kept in local storage.
import { defaultStatus, type CommandDef, type CommandStatus, type CommandUsage, type LogLine } from '../base/records.js';
import { DEMO_IDS, DEMO_SCRIPTS, DEMO_USAGE, OTHER_USAGE, PRUNE_OUTPUT, demoCommands, mockFolderScan, mockSshScan } from './demo.js';

export const STORAGE_KEY = 'mock-commands';
const TICK_MS = 700;
const STOP_MS = 300;
const RESTART_GAP_MS = 400;
const ONE_SHOT_MS = 900;
const USAGE_MS = 2000;

type Listener = (payload: unknown) => void;

export class MockCore {
  private commands: CommandDef[];
  private readonly status = new Map<string, CommandStatus>();
  private readonly lines = new Map<string, LogLine[]>();
  private seq = 1;
  private readonly timers = new Map<string, ReturnType<typeof setInterval>>();
  private readonly listeners = new Map<string, Set<Listener>>();
  private usageTimer: ReturnType<typeof setInterval> | undefined;

  constructor(private readonly storage: Storage | null) {
    this.commands = this.load();
  }

  private load(): CommandDef[] {
    try {
      const saved = this.storage?.getItem(STORAGE_KEY);
      if (saved) {
        const list: unknown = JSON.parse(saved);
        if (Array.isArray(list)) return list as CommandDef[];
      }
    } catch {
      // Unreadable: start from the demo list.
    }
    return demoCommands();
  }

  private store(): void {
    try {
      this.storage?.setItem(STORAGE_KEY, JSON.stringify(this.commands));
    } catch {
      // Storage full or blocked: the list lives on in memory.
    }
    this.emit('commands', structuredClone(this.commands));
  }

  listen(event: string, callback: Listener): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(callback);
    return () => set.delete(callback);
  }

  private emit(event: string, payload: unknown): void {
    for (const callback of [...(this.listeners.get(event) ?? [])]) callback(payload);
  }

  async invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    const id = typeof args.id === 'string' ? args.id : '';
    switch (cmd) {
      case 'get_commands':
        return structuredClone(this.commands);
      case 'get_status':
        return [...this.status.values()].map((s) => ({ ...s }));
      case 'get_logs':
        return Object.fromEntries([...this.lines].map(([k, v]) => [k, v.map((l) => ({ ...l }))]));
      case 'save_command': {
        const def = structuredClone(args.def as CommandDef);
        const at = this.commands.findIndex((c) => c.id === def.id);
        if (at >= 0) this.commands[at] = def;
        else this.commands.push(def);
        this.store();
        return structuredClone(this.commands);
      }
      case 'delete_command':
        this.stop(id);
        this.commands = this.commands.filter((c) => c.id !== id);
        this.store();
        return structuredClone(this.commands);
      case 'reorder_commands': {
        const ids = Array.isArray(args.ids) ? (args.ids as unknown[]) : [];
        const rank = (c: CommandDef) => ids.indexOf(c.id);
        this.commands = [...this.commands].sort((a, b) => rank(a) - rank(b));
        this.store();
        return structuredClone(this.commands);
      }
      case 'clear_logs':
        this.lines.set(id, []);
        return null;
      case 'start_command':
        this.start(id);
        return null;
      case 'stop_command':
        this.stop(id);
        return null;
      case 'restart_command':
        this.stop(id);
        setTimeout(() => this.startQuietly(id), RESTART_GAP_MS);
        return null;
      case 'stop_all':
        for (const key of [...this.status.keys()]) this.stop(key);
        return null;
      case 'start_group':
      case 'stop_group': {
        const group = typeof args.group === 'string' ? args.group.trim() : '';
        const ids = this.commands.filter((c) => c.group.trim() === group).map((c) => c.id);
        if (group === '' || ids.length === 0) throw new Error(`No commands in the group ${group}`);
        for (const each of ids) {
          const active = ['running', 'stopping', 'restarting'].includes(this.status.get(each)?.state ?? 'idle');
          if (cmd === 'stop_group') this.stop(each);
          else if (!active) this.start(each);
        }
        return null;
      }
      case 'scan_folder':
        return mockFolderScan(typeof args.path === 'string' ? args.path : '');
      case 'scan_ssh_config':
        return mockSshScan();
      case 'watch_usage':
        this.watchUsage(args.on === true);
        return null;
      default:
        return null;
    }
  }

  /** As the core: one "usage" event at once, then one every 2 s, while watched. */
  private watchUsage(on: boolean): void {
    if (on === (this.usageTimer !== undefined)) return;
    if (!on) {
      clearInterval(this.usageTimer);
      this.usageTimer = undefined;
      return;
    }
    this.usageTimer = setInterval(() => this.emit('usage', this.usage()), USAGE_MS);
    this.emit('usage', this.usage());
  }

  /** Plausible figures for every running command, moving a little from sample to sample. */
  usage(): CommandUsage[] {
    const out: CommandUsage[] = [];
    for (const [id, s] of this.status) {
      if (s.state !== 'running' && s.state !== 'stopping') continue;
      const demo = DEMO_USAGE[id] ?? OTHER_USAGE;
      const [low, high] = demo.cpu;
      out.push({
        id,
        cpu: Math.round((low + Math.random() * (high - low)) * 10) / 10,
        memory: Math.round(demo.memoryMb * (0.97 + Math.random() * 0.06) * 1024 * 1024),
        processes: demo.processes,
        ports: demo.ports.map((p) => ({ ...p })),
      });
    }
    return out;
  }

  private setStatus(id: string, fields: Partial<CommandStatus>): void {
    const next = { ...(this.status.get(id) ?? defaultStatus(id)), ...fields, id };
    this.status.set(id, next);
    this.emit('status', { ...next });
  }

  private print(id: string, kind: string, text: string): void {
    const line: LogLine = { seq: this.seq++, ts: Date.now(), kind, text };
    let list = this.lines.get(id);
    if (!list) this.lines.set(id, (list = []));
    list.push(line);
    this.emit('logs', [{ id, lines: [{ ...line }] }]);
  }

  /** Test and benchmark hook: prints lines for a command as one "logs" batch. */
  printBatch(id: string, lines: readonly { kind: string; text: string }[]): void {
    const batch: LogLine[] = lines.map(({ kind, text }) => ({ seq: this.seq++, ts: Date.now(), kind, text }));
    let list = this.lines.get(id);
    if (!list) this.lines.set(id, (list = []));
    list.push(...batch);
    this.emit('logs', [{ id, lines: batch.map((line) => ({ ...line })) }]);
  }

  private startQuietly(id: string): void {
    try {
      this.start(id);
    } catch {
      // Deleted in the meantime.
    }
  }

  start(id: string): void {
    const def = this.commands.find((c) => c.id === id);
    if (!def) throw new Error('Unknown command');
    this.cancelTimer(id);
    const pid = 1000 + Math.floor(Math.random() * 30000);
    this.print(id, 's', `$ ${def.command}`);
    this.print(id, 's', `Started · pid ${pid}`);
    this.setStatus(id, { state: 'running', pid, startedAt: Date.now(), endedAt: null, exitCode: null, nextRestartAt: null });

    if (id === DEMO_IDS.prune) {
      const timer = setTimeout(() => {
        this.timers.delete(id);
        for (const text of PRUNE_OUTPUT) this.print(id, 'o', text);
        this.print(id, 's', 'Exited with code 0');
        this.setStatus(id, { state: 'exited', exitCode: 0, pid: null, endedAt: Date.now() });
      }, ONE_SHOT_MS);
      this.timers.set(id, timer);
      return;
    }

    const script = DEMO_SCRIPTS[id] ?? ['working…'];
    let printed = 0;
    const timer = setInterval(() => {
      if (printed >= script.length && Math.random() >= 0.3) return;
      const text = script[printed % script.length] ?? '';
      this.print(id, printed % 4 === 3 ? 'e' : 'o', text);
      printed++;
    }, TICK_MS);
    this.timers.set(id, timer);
  }

  stop(id: string): void {
    this.cancelTimer(id);
    const state = this.status.get(id)?.state;
    if (state === 'restarting') {
      // As in the core: the pending restart is dropped and the command stays stopped.
      this.print(id, 's', 'Auto-restart cancelled');
      this.setStatus(id, { state: 'stopped', nextRestartAt: null });
      return;
    }
    if (state !== 'running') return;
    this.print(id, 's', 'Stopping…');
    this.setStatus(id, { state: 'stopping' });
    setTimeout(() => {
      this.print(id, 's', 'Stopped');
      this.setStatus(id, { state: 'stopped', exitCode: 1, pid: null, endedAt: Date.now() });
    }, STOP_MS);
  }

  private cancelTimer(id: string): void {
    const timer = this.timers.get(id);
    if (timer !== undefined) {
      clearInterval(timer);
      clearTimeout(timer);
      this.timers.delete(id);
    }
  }

  /** The scene the preview opens with: a long-running tunnel, a failing forward, and so on. */
  openingScene(): void {
    const now = Date.now();
    const listed = (id: string) => this.commands.some((c) => c.id === id);
    if (listed(DEMO_IDS.tunnel)) {
      this.start(DEMO_IDS.tunnel);
      this.setStatus(DEMO_IDS.tunnel, { startedAt: now - (2 * 60 + 13) * 60_000, restarts: 2 });
    }
    if (listed(DEMO_IDS.devServer)) this.start(DEMO_IDS.devServer);
    const pf = this.commands.find((c) => c.id === DEMO_IDS.portForward);
    if (pf) {
      this.print(pf.id, 's', `$ ${pf.command}`);
      this.print(pf.id, 'e', 'error: unable to forward port because pod is not running. Current status=Pending');
      this.print(pf.id, 's', 'Exited with code 1');
      this.print(pf.id, 's', 'Restarting in 8s');
      this.setStatus(pf.id, { state: 'restarting', exitCode: 1, endedAt: now, restarts: 3, nextRestartAt: now + 8000 });
    }
    if (listed(DEMO_IDS.prune)) {
      this.setStatus(DEMO_IDS.prune, { state: 'exited', exitCode: 0, endedAt: now - 26 * 60_000 });
    }
  }
}
