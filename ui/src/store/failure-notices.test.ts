import { describe, expect, it } from 'vitest';
import { FailureNotices, noticeTitle, type NoticeKind } from './failure-notices.js';
import { defaultStatus, type CommandStatus, type RunState } from '../base/records.js';

/** Plays a command's statuses through one FailureNotices; the notices they call for, in order. */
function play(steps: Array<Partial<CommandStatus> & { state: RunState }>): Array<NoticeKind | null> {
  const notices = new FailureNotices();
  let prev: CommandStatus | undefined;
  return steps.map((step) => {
    const next = { ...defaultStatus('a'), ...step };
    const out = notices.observe(prev, next);
    prev = next;
    return out;
  });
}

const start = (at: number, restarts = 0) => ({ state: 'running' as const, startedAt: at, endedAt: null, restarts });
const crash = (start: number, end: number, restarts: number) => ({
  state: 'restarting' as const,
  startedAt: start,
  endedAt: end,
  exitCode: 1,
  restarts,
  nextRestartAt: end + 2000,
});

describe('FailureNotices', () => {
  it('tells the first failure of a plain command, and again after the user starts it again', () => {
    expect(
      play([
        start(0),
        { state: 'failed', startedAt: 0, endedAt: 100, exitCode: 2 },
        start(200),
        { state: 'failed', startedAt: 200, endedAt: 300, exitCode: 2 },
      ]),
    ).toEqual([null, 'failed', null, 'failed']);
  });

  it('never tells a clean exit or a stop', () => {
    expect(
      play([
        start(0),
        { state: 'exited', startedAt: 0, endedAt: 100, exitCode: 0 },
        start(200),
        { state: 'stopping', startedAt: 200 },
        { state: 'stopped', startedAt: 200, endedAt: 300, exitCode: 137 },
      ]),
    ).toEqual([null, null, null, null, null]);
  });

  it('tells a crash loop once more at its third failure, then not until a run lasts 30 s', () => {
    expect(
      play([
        start(0),
        crash(0, 10, 0),
        start(2000, 1),
        crash(2000, 2010, 1),
        start(6000, 2),
        crash(6000, 6010, 2), // the third failure in a row
        start(14000, 3),
        crash(14000, 14010, 3),
        start(30000, 4),
        crash(30000, 61000, 4), // ran 31 s: a new series
        start(63000, 5),
        crash(63000, 63010, 5),
      ]),
    ).toEqual([null, 'failed', null, null, null, 'looping', null, null, null, 'failed', null, null]);
  });

  it('counts a failed start and ignores statuses that end nothing', () => {
    expect(
      play([
        { state: 'failed', startedAt: null, endedAt: 50, exitCode: null },
        { state: 'failed', startedAt: null, endedAt: 50, exitCode: null },
      ]),
    ).toEqual(['failed', null]);
  });
});

describe('noticeTitle', () => {
  it('names the command and the retry delay', () => {
    const status = { ...defaultStatus('a'), state: 'restarting' as const, endedAt: 1000, nextRestartAt: 9000 };
    expect(noticeTitle('failed', 'api', status)).toBe('api failed');
    expect(noticeTitle('looping', 'api', status)).toBe('api keeps failing \u2014 retrying every 8s');
  });
});
