// FailureNotices: decides when a command's failure deserves a desktop notification. It watches
// every status the core publishes: the first failed run of a series is told once; a keep-alive
// command that fails three times in a row is told once more ("keeps failing"), and then nothing
// until one of its runs has lasted 30 s, or the user starts it again.
import type { CommandStatus } from '../base/records.js';

/** The run that just ended had lasted this long: the series of failures starts again. */
export const STEADY_RUN_MS = 30_000;
/** Failures in a row after which a keep-alive command "keeps failing". */
export const LOOP_FAILURES = 3;

export type NoticeKind = 'failed' | 'looping';

export class FailureNotices {
  private readonly failures = new Map<string, number>();

  /** Looks at one published status after `prev`; the notice it calls for, or null. */
  observe(prev: CommandStatus | undefined, next: CommandStatus): NoticeKind | null {
    const id = next.id;
    // A start by the user (or at start-up) begins a new series; keep-alive restarts count up.
    if (next.state === 'running' && next.restarts === 0 && prev?.state !== 'running') {
      this.failures.delete(id);
      return null;
    }
    const ended = next.endedAt !== null && next.endedAt !== prev?.endedAt;
    if (!ended) return null;
    const lasted = next.startedAt !== null && (next.endedAt as number) - next.startedAt >= STEADY_RUN_MS;
    if (lasted) this.failures.delete(id);
    const failed = next.state === 'failed' || (next.state === 'restarting' && next.exitCode !== 0);
    if (!failed) {
      this.failures.delete(id);
      return null;
    }
    const count = (this.failures.get(id) ?? 0) + 1;
    this.failures.set(id, count);
    if (count === 1) return 'failed';
    if (count === LOOP_FAILURES && next.state === 'restarting') return 'looping';
    return null;
  }

  forget(id: string): void {
    this.failures.delete(id);
  }
}

/** "api keeps failing — retrying every 8s", or "api failed". */
export function noticeTitle(kind: NoticeKind, name: string, status: CommandStatus): string {
  if (kind === 'failed') return `${name} failed`;
  const retry =
    status.nextRestartAt !== null && status.endedAt !== null
      ? Math.round((status.nextRestartAt - status.endedAt) / 1000)
      : 0;
  return `${name} keeps failing \u2014 retrying every ${retry}s`;
}
