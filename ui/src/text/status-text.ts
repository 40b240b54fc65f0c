// Status labels, durations, ages and clock times. Pure functions of their inputs; "now" is the
// store's one-second clock.
import type { CommandStatus, RunState } from '../base/records.js';

export const STATUS_LABELS: Readonly<Record<RunState, string>> = {
  idle: 'Not started',
  waiting: 'Waiting',
  running: 'Running',
  stopping: 'Stopping',
  stopped: 'Stopped',
  exited: 'Finished',
  failed: 'Failed',
  restarting: 'Restarting',
};

const pad2 = (n: number) => String(n).padStart(2, '0');

/** An elapsed time: "42s", "3m 07s", "2h 05m", "1d 4h". */
export function formatDuration(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m ${pad2(s % 60)}s`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}h ${pad2(m % 60)}m`;
  return `${Math.floor(h / 24)}d ${h % 24}h`;
}

/** An age: "just now", "5m ago", "3h ago", "2d ago" (halves round up). */
export function formatAgo(ms: number): string {
  const s = Math.trunc(ms / 1000);
  if (s < 45) return 'just now';
  const m = Math.round(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.round(m / 60);
  if (h < 36) return `${h}h ago`;
  return `${Math.round(h / 24)}d ago`;
}

/** The local time of a timestamp as HH:MM:SS (24-hour clock). */
export function formatClock(ts: number): string {
  const d = new Date(ts);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
}

/** Maps a command id to the name shown for it. */
export type NameOf = (id: string) => string;

/** "waiting for Postgres, Orders API": the commands a waiting start still waits for, by name. */
export function waitingText(st: CommandStatus, nameOf: NameOf): string {
  const names = (st.waitingFor ?? []).map(nameOf);
  return names.length > 0 ? `waiting for ${names.join(', ')}` : 'waiting';
}

/** The state's label; a waiting command says what it waits for ("Waiting for Postgres"). */
export function stateLabel(st: CommandStatus, nameOf: NameOf): string {
  if (st.state !== 'waiting') return STATUS_LABELS[st.state] ?? st.state;
  const text = waitingText(st, nameOf);
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/**
 * The short status text of a card (detail off) or of the detail header (detail on); the detail
 * header's label already says what a waiting command waits for.
 */
export function statusText(st: CommandStatus, now: number, detail: boolean, nameOf: NameOf = (id) => id): string {
  const ended = st.endedAt != null ? formatAgo(now - st.endedAt) : '';
  const exit = st.exitCode != null ? `exit ${st.exitCode}` : '';
  const retry =
    st.nextRestartAt != null ? `retry in ${Math.max(0, Math.ceil((st.nextRestartAt - now) / 1000))}s` : '';
  let pieces: string[];
  switch (st.state) {
    case 'running':
      pieces = [
        st.startedAt != null ? formatDuration(now - st.startedAt) : '',
        st.restarts > 0 ? `↻${st.restarts}` : '',
        detail && st.ready === false ? 'not ready yet' : '',
      ];
      break;
    case 'waiting':
      pieces = [detail ? '' : waitingText(st, nameOf)];
      break;
    case 'stopping':
      pieces = [detail ? '' : 'stopping…'];
      break;
    case 'restarting':
      pieces = detail ? [exit, retry] : [retry || 'restarting'];
      break;
    case 'exited':
      pieces = detail ? [ended] : ['done', ended];
      break;
    case 'failed':
      pieces = detail ? [exit, ended] : [exit || 'failed', ended];
      break;
    case 'stopped':
      pieces = detail ? [ended] : ['stopped', ended];
      break;
    default:
      pieces = [];
  }
  return pieces.filter((p) => p !== '').join(' · ');
}
