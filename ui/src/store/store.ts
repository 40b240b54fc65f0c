// UiStore: the page's mirror of the core (commands, status, logs) plus toasts, version and the
// update offer. Views read its signals; every user action is exactly one bridge command.
import { Signal, computed, signal } from '@lit-labs/signals';
import { errorText, type Transport } from '../bridge/transport.js';
import { FailureNotices, noticeTitle, type NoticeKind } from './failure-notices.js';
import {
  defaultStatus,
  isActive,
  isStarting,
  type CommandDef,
  type CommandStatus,
  type CommandUsage,
  type LogBatch,
  type LogLine,
  type ScanResult,
} from '../base/records.js';

/** Lines kept per command, trimmed from the oldest end. */
export const LOG_CAP = 5000;
/** Time between silent update checks, counted from start-up. */
export const UPDATE_INTERVAL = 21_600_000;
export const FIRST_UPDATE_CHECK_DELAY = 5000;
const TOAST_INFO_MS = 2200;
const TOAST_ERROR_MS = 6000;
const DOWNLOAD_TOAST_MS = 60_000;
/** Lets a run's last lines arrive (the core sends them every 100 ms) before a notice names them. */
export const NOTICE_DELAY_MS = 300;

/** The result of check_update when something newer exists. */
export interface UpdateOffer {
  version: string;
  notes?: string;
  [extra: string]: unknown;
}

export interface Toast {
  id: number;
  text: string;
  kind: 'info' | 'error';
}

export interface ReadonlySignal<T> {
  get(): T;
}

export interface StoreOptions {
  transport: Transport;
  /** Inside the desktop shell: version from the shell and timed update checks. */
  insideShell: boolean;
  /** The running version (asked only inside the shell). */
  appVersion?: () => Promise<string>;
  /** Shows a desktop notification about a command. */
  notify?: (title: string, body: string, commandId: string) => void;
}

export class UiStore {
  readonly commands = signal<readonly CommandDef[]>([]);
  readonly status = signal<Readonly<Record<string, CommandStatus>>>({});
  /** The latest "usage" event by command id; empty while the page does not watch. */
  readonly usage = signal<Readonly<Record<string, CommandUsage>>>({});
  readonly loaded = signal(false);
  readonly now = signal(Date.now());
  readonly toasts = signal<readonly Toast[]>([]);
  readonly version = signal('');
  readonly update = signal<UpdateOffer | null>(null);
  readonly updating = signal(false);
  /**
   * Groups (trimmed names) started with "Start group" whose members are still on their way up;
   * a group leaves the set once none of its members is waiting or running without being ready.
   */
  readonly startingGroups = signal<ReadonlySet<string>>(new Set());
  /** Desktop notifications of failures; the frame keeps the user's choice. */
  readonly notificationsOn = signal(true);
  private toastSeq = 0;
  private readonly notices = new FailureNotices();
  private watchingUsage = false;
  private readonly logBuffers = new Map<string, Signal.State<readonly LogLine[]>>();

  /** Commands whose state is exactly "running" and that are still listed. */
  readonly runningCount = computed(() => {
    const listed = new Set(this.commands.get().map((c) => c.id));
    return Object.values(this.status.get()).filter((s) => s.state === 'running' && listed.has(s.id)).length;
  });

  /** Any status record, listed or not, in an active state. */
  readonly anyActive = computed(() => Object.values(this.status.get()).some((s) => isActive(s.state)));

  /** Distinct trimmed group names, empty ones left out, in locale order. */
  readonly groups = computed(() => {
    const names = new Set(this.commands.get().map((c) => c.group.trim()).filter((g) => g !== ''));
    return [...names].sort((a, b) => a.localeCompare(b));
  });

  private readonly transport: Transport;
  private readonly insideShell: boolean;
  private readonly appVersion: () => Promise<string>;
  private readonly notify: (title: string, body: string, commandId: string) => void;
  private clockTimer: ReturnType<typeof setInterval> | undefined;
  private clockResting = false;

  constructor(options: StoreOptions) {
    this.transport = options.transport;
    this.insideShell = options.insideShell;
    this.appVersion = options.appVersion ?? (() => Promise.resolve(''));
    this.notify = options.notify ?? (() => {});
  }

  // ---- accessors

  has(id: string): boolean {
    return this.commands.get().some((c) => c.id === id);
  }

  info(id: string): CommandStatus {
    return this.status.get()[id] ?? defaultStatus(id);
  }

  byId(id: string): CommandDef | undefined {
    return this.commands.get().find((c) => c.id === id);
  }

  /** The command's name, or its id when it is no longer listed. */
  nameOf(id: string): string {
    return this.byId(id)?.name ?? id;
  }

  /** What the command uses, while it runs and the page watches; undefined otherwise. */
  usageOf(id: string): CommandUsage | undefined {
    const state = this.info(id).state;
    return state === 'running' || state === 'stopping' ? this.usage.get()[id] : undefined;
  }

  /** The command's log buffer (one signal per id, created empty on first use). */
  logs(id: string): ReadonlySignal<readonly LogLine[]> {
    return this.buffer(id);
  }

  private buffer(id: string): Signal.State<readonly LogLine[]> {
    let buf = this.logBuffers.get(id);
    if (!buf) {
      buf = signal<readonly LogLine[]>([]);
      this.logBuffers.set(id, buf);
    }
    return buf;
  }

  // ---- start-up

  /**
   * Subscribes to the three core events and the shell's notices, then fetches commands, status
   * and logs together.
   * Rejects with the first fetch failure (the frame shows it); the subscriptions stay.
   */
  async init(): Promise<void> {
    const t = this.transport;
    t.listen('status', (payload) => {
      const st = payload as CommandStatus;
      const notice = this.notices.observe(this.status.get()[st.id], st);
      this.status.set({ ...this.status.get(), [st.id]: st });
      this.settleStartingGroups();
      if (notice) setTimeout(() => this.sendNotice(notice, st), NOTICE_DELAY_MS);
    });
    t.listen('logs', (payload) => {
      for (const batch of payload as LogBatch[]) this.append(batch.id, batch.lines);
    });
    t.listen('commands', (payload) => this.commands.set(payload as CommandDef[]));
    t.listen('usage', (payload) => {
      if (this.watchingUsage) this.usage.set(Object.fromEntries((payload as CommandUsage[]).map((u) => [u.id, u])));
    });
    // The shell's news about the start (a catalogue it could not read), sent once.
    t.listen('notice', (payload) => {
      const notice = payload as Pick<Toast, 'text' | 'kind'>;
      this.toast(notice.text, notice.kind);
    });

    const [commands, status, logs] = await Promise.all([
      t.call('get_commands'),
      t.call('get_status'),
      t.call('get_logs'),
    ]);
    this.commands.set(commands as CommandDef[]);
    this.status.set(Object.fromEntries((status as CommandStatus[]).map((s) => [s.id, s])));
    for (const [id, lines] of Object.entries(logs as Record<string, LogLine[]>)) this.append(id, lines);

    this.loaded.set(true);
    this.now.set(Date.now());
    this.runClock();

    if (this.insideShell) {
      try {
        this.version.set(await this.appVersion());
      } catch {
        // No version: the menu shows "ostrel " and no "Updated to" toast is shown.
      }
      setTimeout(() => void this.checkForUpdate(false), FIRST_UPDATE_CHECK_DELAY);
      setInterval(() => void this.checkForUpdate(false), UPDATE_INTERVAL);
    } else {
      this.version.set('dev');
    }
  }

  /**
   * Asks the core for "usage" events (every 2 s) or for none. The page watches while it is
   * shown: the core samples nothing while no one looks. What was shown goes when watching ends.
   */
  watchUsage(on: boolean): void {
    if (this.watchingUsage === on) return;
    this.watchingUsage = on;
    if (!on) this.usage.set({});
    // A core without the command simply sends no usage.
    this.transport.call('watch_usage', { on }).catch(() => {});
  }

  /**
   * From now on, watches usage and ticks the clock only while `doc` is visible: a hidden page
   * re-renders nothing every second. Shown again, the clock is brought up to date at once.
   */
  followVisibility(doc: Document): void {
    const follow = () => {
      const visible = doc.visibilityState === 'visible';
      this.watchUsage(visible);
      this.clockResting = !visible;
      this.runClock();
    };
    doc.addEventListener('visibilitychange', follow);
    follow();
  }

  /** The clock runs once loaded, unless it rests. */
  private runClock(): void {
    const run = this.loaded.get() && !this.clockResting;
    if (run && this.clockTimer === undefined) {
      this.now.set(Date.now());
      this.clockTimer = setInterval(() => this.now.set(Date.now()), 1000);
    } else if (!run && this.clockTimer !== undefined) {
      clearInterval(this.clockTimer);
      this.clockTimer = undefined;
    }
  }

  /** Appends lines newer than the newest held one; keeps at most LOG_CAP lines. */
  append(id: string, lines: readonly LogLine[]): void {
    if (lines.length === 0) return;
    const buf = this.buffer(id);
    const held = buf.get();
    const last = held.length > 0 ? (held[held.length - 1] as LogLine).seq : 0;
    const fresh = lines.filter((l) => l.seq > last);
    if (fresh.length === 0) return;
    const next = held.concat(fresh);
    buf.set(next.length > LOG_CAP ? next.slice(next.length - LOG_CAP) : next);
  }

  /** The notice's body: what the exit meant, else the run's last error line, else its last line. */
  private sendNotice(kind: NoticeKind, st: CommandStatus): void {
    const def = this.byId(st.id);
    if (!def || !this.notificationsOn.get()) return;
    const lines = this.buffer(st.id).get();
    const lastError = [...lines].reverse().find((l) => l.kind === 'e');
    const body = st.exitReason ?? lastError?.text ?? lines[lines.length - 1]?.text ?? '';
    this.notify(noticeTitle(kind, def.name, st), body, st.id);
  }

  // ---- toasts

  toast(text: string, kind: Toast['kind'] = 'info', duration?: number): number {
    const id = ++this.toastSeq;
    this.toasts.set([...this.toasts.get().slice(-2), { id, text, kind }]);
    setTimeout(() => this.dismiss(id), duration ?? (kind === 'error' ? TOAST_ERROR_MS : TOAST_INFO_MS));
    return id;
  }

  dismiss(id: number): void {
    const list = this.toasts.get();
    if (list.some((t) => t.id === id)) this.toasts.set(list.filter((t) => t.id !== id));
  }

  // ---- actions

  /**
   * Sends one command; a failure becomes an error toast, is handed to `refused` when given, and
   * yields undefined.
   */
  async run(cmd: string, args?: Record<string, unknown>, refused?: (message: string) => void): Promise<unknown> {
    try {
      return await this.transport.call(cmd, args);
    } catch (e) {
      const message = errorText(e);
      this.toast(message, 'error');
      refused?.(message);
      return undefined;
    }
  }

  async start(id: string): Promise<void> {
    await this.run('start_command', { id });
  }

  async stop(id: string): Promise<void> {
    await this.run('stop_command', { id });
  }

  async restart(id: string): Promise<void> {
    await this.run('restart_command', { id });
  }

  async toggle(id: string): Promise<void> {
    await this.run(isActive(this.info(id).state) ? 'stop_command' : 'start_command', { id });
  }

  /** Starts the group's idle members in order; its heading counts the ready ones meanwhile. */
  async startGroup(group: string): Promise<void> {
    const name = group.trim();
    this.startingGroups.set(new Set(this.startingGroups.get()).add(name));
    let refused = false;
    await this.run('start_group', { group }, () => (refused = true));
    // The news of the starts may reach the page after the answer; until then a member not yet
    // seen active keeps the group starting. A group whose members were all active already (there
    // will be no news), or whose start was refused, is judged now.
    const members = this.commands.get().filter((c) => c.group.trim() === name);
    if (refused || members.every((c) => isActive(this.info(c.id).state))) this.settleStartingGroups();
  }

  private settleStartingGroups(): void {
    const starting = this.startingGroups.get();
    if (starting.size === 0) return;
    const status = this.status.get();
    const stillStarting = (group: string) =>
      this.commands.get().some((c) => {
        const st = status[c.id];
        return c.group.trim() === group && st !== undefined && isStarting(st);
      });
    const next = new Set([...starting].filter(stillStarting));
    if (next.size !== starting.size) this.startingGroups.set(next);
  }

  async stopGroup(group: string): Promise<void> {
    await this.run('stop_group', { group });
  }

  /** Restarts the group's active commands and starts the others. */
  async restartGroup(group: string): Promise<void> {
    const ids = this.commands.get().filter((c) => c.group.trim() === group.trim()).map((c) => c.id);
    await Promise.all(ids.map((id) => (isActive(this.info(id).state) ? this.restart(id) : this.start(id))));
  }

  async stopAll(): Promise<void> {
    await this.run('stop_all');
  }

  /** Saves a definition; true when the core returned the new list. A refusal's message goes to `refused`. */
  async save(def: CommandDef, refused?: (message: string) => void): Promise<boolean> {
    const list = await this.run('save_command', { def }, refused);
    if (list == null) return false;
    this.commands.set(list as CommandDef[]);
    return true;
  }

  async remove(id: string): Promise<void> {
    const list = await this.run('delete_command', { id });
    if (list != null) this.commands.set(list as CommandDef[]);
  }

  async reorder(ids: readonly string[]): Promise<void> {
    const list = await this.run('reorder_commands', { ids: [...ids] });
    if (list != null) this.commands.set(list as CommandDef[]);
  }

  /** Clears the core's log; the page's copy is emptied whatever the outcome. */
  async clearLogs(id: string): Promise<void> {
    await this.run('clear_logs', { id });
    this.buffer(id).set([]);
  }

  async openInTerminal(id: string): Promise<void> {
    await this.run('open_in_terminal', { id });
  }

  /** The commands a folder (or, with no folder, the ssh configuration) has; null after a failure. */
  async scan(folder: string | null): Promise<ScanResult | null> {
    const found = folder === null ? await this.run('scan_ssh_config') : await this.run('scan_folder', { path: folder });
    return (found as ScanResult | undefined) ?? null;
  }

  /** Saves new definitions one after the other, each at the end of the list; how many were saved. */
  async addAll(defs: readonly CommandDef[]): Promise<number> {
    let saved = 0;
    for (const def of defs) {
      if (!(await this.save(def))) break;
      saved += 1;
    }
    return saved;
  }

  async openDataDir(): Promise<void> {
    await this.run('open_data_dir');
  }

  async quit(): Promise<void> {
    await this.run('quit_app');
  }

  async checkForUpdate(manual: boolean): Promise<void> {
    try {
      const offer = (await this.transport.call('check_update')) as UpdateOffer | null;
      this.update.set(offer ?? null);
      if (manual) {
        this.toast(offer ? `Version ${offer.version} is available` : `ostrel ${this.version.get()} is up to date`);
      }
    } catch (e) {
      if (manual) this.toast(`Could not check for updates: ${errorText(e)}`, 'error');
    }
  }

  async installUpdate(): Promise<void> {
    if (this.updating.get()) return;
    this.updating.set(true);
    this.toast('Downloading the update…', 'info', DOWNLOAD_TOAST_MS);
    try {
      await this.transport.call('install_update');
    } catch (e) {
      this.toasts.set([]);
      this.toast(`Update failed: ${errorText(e)}`, 'error');
    } finally {
      this.updating.set(false);
    }
  }
}
