// An in-page stand-in for the core, for the browser preview: demo commands, fake runs with
// scripted output, and the command list kept in local storage.
import {
  defaultStatus,
  isActive,
  type CommandDef,
  type CommandStatus,
  type CommandUsage,
  type LogLine,
} from '../base/records.js';
import { DEMO_IDS, DEMO_SCRIPTS, DEMO_USAGE, OTHER_USAGE, PRUNE_OUTPUT, demoCommands, mockFolderScan, mockSshScan } from './demo.js';
import { checkStartOrder, parseReadyWhen, withoutEmptyStartFields } from './start-rules.js';

export const STORAGE_KEY = 'mock-commands';
const TICK_MS = 700;
const STOP_MS = 300;
const RESTART_GAP_MS = 400;
const ONE_SHOT_MS = 900;
const USAGE_MS = 2000;
/** A run without a readiness rule is ready this long after it starts, as in the core. */
const READY_MS = 1000;
/** How long the fake port of a "port:{n}" rule takes to answer. */
const PORT_ANSWERS_MS = 1200;
/** Colour and style codes, left out when an output line is matched against a pattern. */
const SGR = new RegExp(String.raw`\x1b\[[0-9;]*m`, 'g');

type Listener = (payload: unknown) => void;

export class MockCore {
  private commands: CommandDef[];
  private readonly status = new Map<string, CommandStatus>();
  private readonly lines = new Map<string, LogLine[]>();
  private seq = 1;
  private readonly timers = new Map<string, ReturnType<typeof setInterval>>();
  /** The pending readiness of runs that wait for a time or a port. */
  private readonly readyTimers = new Map<string, ReturnType<typeof setTimeout>>();
  /** The patterns of runs that wait for an output line. */
  private readonly readyLines = new Map<string, RegExp>();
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
        // Checked as the core does, on the list as it would stand; a refused save changes nothing.
        const def = withoutEmptyStartFields(structuredClone(args.def as CommandDef));
        parseReadyWhen(def.readyWhen);
        const next = [...this.commands];
        const at = next.findIndex((c) => c.id === def.id);
        if (at >= 0) next[at] = def;
        else next.push(def);
        checkStartOrder(next, def.id);
        this.commands = next;
        this.store();
        return structuredClone(this.commands);
      }
      case 'delete_command':
        this.stop(id);
        this.commands = this.commands.filter((c) => c.id !== id);
        this.store();
        this.startWaiters();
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
          if (cmd === 'stop_group') this.stop(each);
          else if (!this.active(each)) this.start(each);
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
    const wasActive = this.active(id);
    const next = { ...(this.status.get(id) ?? defaultStatus(id)), ...fields, id };
    // As in the core: readiness only while running, the commands waited for only while waiting.
    if (next.state !== 'running') delete next.ready;
    if (next.state !== 'waiting') delete next.waitingFor;
    this.status.set(id, next);
    this.emit('status', { ...next });
    if (wasActive && !isActive(next.state)) this.failWaitersOf(id, next.state);
  }

  /** As the core: a start that waits for a command that ended before it was ready fails. */
  private failWaitersOf(id: string, how: string): void {
    for (const st of [...this.status.values()]) {
      if (st.state !== 'waiting' || !(st.waitingFor ?? []).includes(id)) continue;
      this.print(st.id, 's', `Failed to start: ${this.nameOf(id)} ${how} before it was ready`);
      this.setStatus(st.id, { state: 'failed', endedAt: Date.now(), exitCode: null, nextRestartAt: null });
    }
  }

  private print(id: string, kind: string, text: string): void {
    const line: LogLine = { seq: this.seq++, ts: Date.now(), kind, text };
    let list = this.lines.get(id);
    if (!list) this.lines.set(id, (list = []));
    list.push(line);
    this.emit('logs', [{ id, lines: [{ ...line }] }]);
    this.matchReadyLine(id, [line]);
  }

  /** A run that waits for an output line is ready at the first one that matches, colours removed. */
  private matchReadyLine(id: string, lines: readonly LogLine[]): void {
    const pattern = this.readyLines.get(id);
    if (pattern && lines.some((line) => line.kind !== 's' && pattern.test(line.text.replace(SGR, '')))) {
      this.markReady(id, 'Ready');
    }
  }

  /** Test and benchmark hook: prints lines for a command as one "logs" batch. */
  printBatch(id: string, lines: readonly { kind: string; text: string }[]): void {
    const batch: LogLine[] = lines.map(({ kind, text }) => ({ seq: this.seq++, ts: Date.now(), kind, text }));
    let list = this.lines.get(id);
    if (!list) this.lines.set(id, (list = []));
    list.push(...batch);
    this.emit('logs', [{ id, lines: batch.map((line) => ({ ...line })) }]);
    this.matchReadyLine(id, batch);
  }

  private startQuietly(id: string): void {
    try {
      this.start(id);
    } catch {
      // Deleted in the meantime.
    }
  }

  private active(id: string): boolean {
    return isActive(this.status.get(id)?.state ?? 'idle');
  }

  /**
   * As the core: first starts the commands it starts after that are not active (recursively,
   * each once), then runs it once all of those are ready; until then it waits.
   */
  start(id: string): void {
    this.startOrdered(id, new Set());
  }

  private startOrdered(id: string, started: Set<string>): void {
    const def = this.commands.find((c) => c.id === id);
    if (!def) throw new Error('Unknown command');
    if (this.status.get(id)?.state === 'waiting') throw new Error(`${def.name} is already waiting to start`);
    started.add(id);
    for (const after of def.startAfter ?? []) {
      if (!started.has(after) && this.commands.some((c) => c.id === after) && !this.active(after)) {
        this.startOrdered(after, started);
      }
    }
    this.cancelTimer(id);
    const waitingFor = this.notReady(def);
    if (waitingFor.length === 0) {
      this.launch(def);
      return;
    }
    this.print(id, 's', `Waiting for ${waitingFor.map((other) => this.nameOf(other)).join(', ')}`);
    this.setStatus(id, { state: 'waiting', waitingFor, pid: null, endedAt: null, exitCode: null, nextRestartAt: null });
  }

  /** The listed commands `def` starts after that are not running and ready. */
  private notReady(def: CommandDef): string[] {
    return (def.startAfter ?? []).filter((after) => {
      const st = this.status.get(after);
      return this.commands.some((c) => c.id === after) && !(st?.state === 'running' && st.ready === true);
    });
  }

  private nameOf(id: string): string {
    return this.commands.find((c) => c.id === id)?.name ?? id;
  }

  /** Runs every waiting command whose waits are over; the others learn what is left. */
  private startWaiters(): void {
    for (const st of [...this.status.values()]) {
      if (st.state !== 'waiting') continue;
      const def = this.commands.find((c) => c.id === st.id);
      if (!def) continue;
      const left = this.notReady(def);
      if (left.length === 0) this.launch(def);
      else if (left.join() !== (st.waitingFor ?? []).join()) this.setStatus(st.id, { waitingFor: left });
    }
  }

  /** A ready run says so once, and whatever waited for it may go on. */
  private markReady(id: string, text: string): void {
    this.readyLines.delete(id);
    this.readyTimers.delete(id);
    const st = this.status.get(id);
    if (st?.state !== 'running' || st.ready !== false) return;
    this.print(id, 's', text);
    this.setStatus(id, { ready: true });
    this.startWaiters();
  }

  /** Readiness in the preview's fake way: a second, a port that answers soon, or a matching line. */
  private armReadiness(def: CommandDef): void {
    let rule: ReturnType<typeof parseReadyWhen>;
    try {
      rule = parseReadyWhen(def.readyWhen);
    } catch {
      rule = { kind: 'time' }; // a hand-edited value the save would refuse
    }
    if (rule.kind === 'line') {
      this.readyLines.set(def.id, rule.pattern);
      return;
    }
    const [delay, text] = rule.kind === 'port' ? [PORT_ANSWERS_MS, `Ready · port ${rule.port} answers`] : [READY_MS, 'Ready'];
    this.readyTimers.set(def.id, setTimeout(() => this.markReady(def.id, text), delay));
  }

  private launch(def: CommandDef): void {
    const id = def.id;
    this.cancelTimer(id);
    const pid = 1000 + Math.floor(Math.random() * 30000);
    this.print(id, 's', `$ ${def.command}`);
    this.print(id, 's', `Started · pid ${pid}`);
    this.setStatus(id, {
      state: 'running',
      ready: false,
      pid,
      startedAt: Date.now(),
      endedAt: null,
      exitCode: null,
      nextRestartAt: null,
    });
    this.armReadiness(def);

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
    if (state === 'waiting') {
      // The start is cancelled; what it waited for goes on running.
      this.print(id, 's', 'Stopped');
      this.setStatus(id, { state: 'stopped', endedAt: Date.now() });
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
    clearTimeout(this.readyTimers.get(id));
    this.readyTimers.delete(id);
    this.readyLines.delete(id);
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
