import { describe, expect, it } from 'vitest';
import { defaultStatus, type CommandStatus } from '../base/records.js';
import { formatAgo, formatClock, formatDuration, stateLabel, statusText } from './status-text.js';

describe('formatDuration', () => {
  it.each([
    [59_999, '59s'],
    [60_000, '1m 00s'],
    [61_000, '1m 01s'],
    [3_599_999, '59m 59s'],
    [3_723_000, '1h 02m'],
    [86_399_999, '23h 59m'],
    [90_000_000, '1d 1h'],
    [-5_000, '0s'],
    [0, '0s'],
  ])('%d ms', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe('formatAgo', () => {
  it.each([
    [44_999, 'just now'],
    [-10_000, 'just now'],
    [45_000, '1m ago'],
    [89_999, '1m ago'],
    [90_000, '2m ago'],
    [3_569_999, '59m ago'],
    [3_570_000, '1h ago'],
    [35 * 3_600_000, '35h ago'],
    [36 * 3_600_000, '2d ago'],
    [10 * 86_400_000, '10d ago'],
  ])('%d ms', (ms, text) => {
    expect(formatAgo(ms)).toBe(text);
  });
});

describe('formatClock', () => {
  it('writes local hours, minutes and seconds in two digits', () => {
    const ts = new Date(2026, 0, 2, 3, 4, 5, 678).getTime();
    expect(formatClock(ts)).toBe('03:04:05');
    expect(formatClock(new Date(2026, 0, 2, 23, 59, 59).getTime())).toBe('23:59:59');
  });
});

describe('statusText', () => {
  const now = 10_000_000;
  const st = (fields: Partial<CommandStatus>): CommandStatus => ({ ...defaultStatus('a'), ...fields });
  it.each<[string, Partial<CommandStatus>, string, string]>([
    ['running', { state: 'running', startedAt: now - 42_000 }, '42s', '42s'],
    ['running restarted', { state: 'running', startedAt: now - 3_723_000, restarts: 2 }, '1h 02m · ↻2', '1h 02m · ↻2'],
    ['running without start', { state: 'running', restarts: 1 }, '↻1', '↻1'],
    ['running, not ready', { state: 'running', startedAt: now - 3_000, ready: false }, '3s', '3s · not ready yet'],
    ['running, ready', { state: 'running', startedAt: now - 3_000, ready: true }, '3s', '3s'],
    ['stopping', { state: 'stopping' }, 'stopping…', ''],
    ['restarting', { state: 'restarting', exitCode: 1, nextRestartAt: now + 7_200 }, 'retry in 8s', 'exit 1 · retry in 8s'],
    ['restarting overdue', { state: 'restarting', nextRestartAt: now - 5_000 }, 'retry in 0s', 'retry in 0s'],
    ['restarting unscheduled', { state: 'restarting' }, 'restarting', ''],
    ['exited', { state: 'exited', exitCode: 0, endedAt: now - 26 * 60_000 }, 'done · 26m ago', '26m ago'],
    ['exited no end', { state: 'exited' }, 'done', ''],
    ['failed', { state: 'failed', exitCode: -1073741510, endedAt: now }, 'exit -1073741510 · just now', 'exit -1073741510 · just now'],
    ['failed unreadable', { state: 'failed', endedAt: now - 7_200_000 }, 'failed · 2h ago', '2h ago'],
    ['stopped', { state: 'stopped', exitCode: 1, endedAt: now }, 'stopped · just now', 'just now'],
    ['idle', { state: 'idle' }, '', ''],
  ])('%s', (_name, fields, card, detail) => {
    expect(statusText(st(fields), now, false)).toBe(card);
    expect(statusText(st(fields), now, true)).toBe(detail);
  });

  const names: Record<string, string> = { db: 'Postgres', api: 'Orders API' };
  const nameOf = (id: string) => names[id] ?? id;
  it.each<[string, string[] | undefined, string, string]>([
    ['two, by name in their order', ['db', 'api'], 'waiting for Postgres, Orders API', 'Waiting for Postgres, Orders API'],
    ['an id no longer listed', ['gone'], 'waiting for gone', 'Waiting for gone'],
    ['nothing left to wait for', [], 'waiting', 'Waiting'],
    ['no list', undefined, 'waiting', 'Waiting'],
  ])('waiting: %s', (_name, waitingFor, card, label) => {
    const waiting = st({ state: 'waiting', waitingFor });
    expect(statusText(waiting, now, false, nameOf)).toBe(card);
    // The detail header puts the same in its label and adds nothing after it.
    expect(stateLabel(waiting, nameOf)).toBe(label);
    expect(statusText(waiting, now, true, nameOf)).toBe('');
  });

  it('labels the other states as they are', () => {
    expect(stateLabel(st({ state: 'restarting', waitingFor: ['db'] }), nameOf)).toBe('Restarting');
    expect(stateLabel(st({ state: 'idle' }), nameOf)).toBe('Not started');
  });
});
