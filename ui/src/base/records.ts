// Records exchanged with the core, as they arrive over the bridge.

/** One stored command. Copied whole on change, so unknown fields pass through. */
export interface CommandDef {
  id: string;
  name: string;
  command: string;
  cwd: string;
  shell: string;
  group: string;
  color: string;
  env: string;
  notes: string;
  autoRestart: boolean;
  runOnStartup: boolean;
  inTerminal: boolean;
  /** Restart once after the machine wakes or the network changes; absent means false. */
  restartOnResume?: boolean;
  /** When a run counts as ready: "port:{n}" or "line:{regex}"; absent means a second after start. */
  readyWhen?: string;
  /** Ids of the commands that must be ready before this one starts; absent means none. */
  startAfter?: string[];
  [extra: string]: unknown;
}

export type RunState =
  | 'idle'
  | 'waiting'
  | 'running'
  | 'stopping'
  | 'stopped'
  | 'exited'
  | 'failed'
  | 'restarting';

/** The core's run status of one command; times are ms since the epoch, absent values null. */
export interface CommandStatus {
  id: string;
  state: RunState;
  pid: number | null;
  startedAt: number | null;
  endedAt: number | null;
  exitCode: number | null;
  restarts: number;
  nextRestartAt: number | null;
  /** What the last run's exit meant, when the core knows ("The program was not found"). */
  exitReason?: string;
  /** Only while running: whether the run has become ready (see `readyWhen`). */
  ready?: boolean;
  /** Only while waiting: the ids of the commands it still waits for. */
  waitingFor?: string[];
}

/** One captured line: kind "s" is the core's own notice, "e" error output, anything else output. */
export interface LogLine {
  seq: number;
  ts: number;
  kind: string;
  text: string;
}

/** A TCP socket listening, or a UDP socket bound, in a command's tree. */
export interface ListeningPort {
  proto: 'tcp' | 'udp';
  address: string;
  port: number;
}

/** One running command in the "usage" event: CPU in percent of one core, memory in bytes. */
export interface CommandUsage {
  id: string;
  cpu: number;
  memory: number;
  processes: number;
  ports: ListeningPort[];
}

/** A batch of the "logs" event. */
export interface LogBatch {
  id: string;
  lines: LogLine[];
}

/** A command a scan found in a folder or the ssh configuration; nothing is saved yet. */
export interface FoundCommand {
  name: string;
  command: string;
  cwd: string;
  group: string;
  source: string;
  autoRestart: boolean;
  restartOnResume: boolean;
}

/** The answer of scan_folder and scan_ssh_config: what was found, and what could not be read. */
export interface ScanResult {
  commands: FoundCommand[];
  problems: string[];
}

/** Active states: those where a stop request makes sense (a stop while waiting cancels the start). */
export function isActive(state: RunState): boolean {
  return state === 'running' || state === 'stopping' || state === 'restarting' || state === 'waiting';
}

/**
 * Still on its way up: waiting for the commands it starts after, or running but not ready yet. A
 * core that does not report readiness sends no `ready`, and its runs count as up.
 */
export function isStarting(status: CommandStatus): boolean {
  return status.state === 'waiting' || (status.state === 'running' && status.ready === false);
}

export function defaultStatus(id: string): CommandStatus {
  return { id, state: 'idle', pid: null, startedAt: null, endedAt: null, exitCode: null, restarts: 0, nextRestartAt: null };
}

/**
 * A random version-4 UUID in lower-case canonical form. randomUUID exists only in secure
 * contexts; a preview opened over plain http from another machine builds one itself.
 */
export function uuidV4(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = ((b[6] ?? 0) & 0x0f) | 0x40;
  b[8] = ((b[8] ?? 0) & 0x3f) | 0x80;
  const hex = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function newCommandDef(): CommandDef {
  return {
    id: uuidV4(),
    name: '',
    command: '',
    cwd: '',
    shell: 'cmd',
    group: '',
    color: '',
    env: '',
    notes: '',
    autoRestart: false,
    runOnStartup: false,
    inTerminal: false,
  };
}
