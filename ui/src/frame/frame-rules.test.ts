import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultStatus, newCommandDef, type CommandStatus, type RunState } from '../base/records.js';
import { CHANGELOG, announceUpdate } from './changelog.js';
import { LeavingList } from './leaving-list.js';
import { readSetting, writeSetting } from './settings.js';
import { activeListedCount, updateQuestion } from './update-confirm.js';

describe('announceUpdate', () => {
  function run(version: string, seen: string | null) {
    const storage = new Map<string, string>();
    if (seen !== null) storage.set('seen-version', seen);
    const text = announceUpdate(version, (k) => storage.get(k) ?? null, (k, v) => storage.set(k, v));
    return { text, stored: storage.get('seen-version') ?? null };
  }

  it.each([
    ['first start ever', '0.4.1', null, null, '0.4.1'],
    ['same version again', '0.4.1', '0.4.1', null, '0.4.1'],
    ['a newer version', '0.4.1', '0.4.0', `Updated to 0.4.1 · ${CHANGELOG[0]!.notes}`, '0.4.1'],
    ['an older version too', '0.3.0', '0.4.0', `Updated to 0.3.0 · ${CHANGELOG[0]!.notes}`, '0.3.0'],
    ['the preview', 'dev', '0.4.0', null, '0.4.0'],
    ['no version', '', '0.4.0', null, '0.4.0'],
  ])('%s', (_name, version, seen, text, stored) => {
    expect(run(version, seen)).toEqual({ text, stored });
  });
});

describe('update confirmation', () => {
  const st = (id: string, state: RunState): CommandStatus => ({ ...defaultStatus(id), state });
  const cmd = (id: string) => ({ ...newCommandDef(), id });

  it('counts active commands that are still listed', () => {
    const commands = [cmd('a'), cmd('b'), cmd('c'), cmd('d')];
    const status = {
      a: st('a', 'running'),
      b: st('b', 'stopping'),
      c: st('c', 'restarting'),
      d: st('d', 'failed'),
      gone: st('gone', 'running'),
    };
    expect(activeListedCount(commands, status)).toBe(3);
    expect(activeListedCount(commands, { b: st('b', 'stopping') })).toBe(1);
    expect(activeListedCount([], status)).toBe(0);
  });

  it.each([
    [1, 'stops 1 running command.'],
    [2, 'stops 2 running commands.'],
  ])('names %d command(s)', (n, part) => {
    const text = updateQuestion('0.5.0', n);
    expect(text.startsWith('Update to 0.5.0?\n\nostrel restarts, which ')).toBe(true);
    expect(text).toContain(part);
    expect(text.endsWith('Commands set to start with ostrel start again.')).toBe(true);
  });
});

describe('settings', () => {
  afterEach(() => vi.restoreAllMocks());

  it('reads nothing and writes nothing when storage throws', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    expect(readSetting('theme')).toBeNull();
    expect(() => writeSetting('theme', 'nord')).not.toThrow();
  });
});

describe('LeavingList', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  type Host = ConstructorParameters<typeof LeavingList<number, number>>[0];
  const fakeHost = () => ({ requestUpdate: vi.fn(), addController: vi.fn() }) as unknown as Host & { requestUpdate: ReturnType<typeof vi.fn>; addController: ReturnType<typeof vi.fn> };

  it('keeps a removed item, marked leaving, for its animation, then drops it', () => {
    const host = fakeHost();
    const list = new LeavingList<number, number>(host, (n) => n, 170);
    const view = (items: number[]) => list.update(items).map((s) => `${s.item}${s.leaving ? '-' : ''}`);
    expect(view([1, 2, 3])).toEqual(['1', '2', '3']);
    expect(view([1, 3, 4])).toEqual(['1', '2-', '3', '4']);
    expect(view([1, 3, 4])).toEqual(['1', '2-', '3', '4']);
    vi.advanceTimersByTime(170);
    expect(host.requestUpdate).toHaveBeenCalledOnce();
    expect(view([1, 3, 4])).toEqual(['1', '3', '4']);
  });

  it('an item that comes back before its animation ends is shown normally', () => {
    const host = fakeHost();
    const list = new LeavingList<number, number>(host, (n) => n, 170);
    list.update([1]);
    expect(list.update([])).toEqual([{ item: 1, leaving: true }]);
    expect(list.update([1])).toEqual([{ item: 1, leaving: false }]);
    vi.advanceTimersByTime(170);
    expect(list.update([1])).toEqual([{ item: 1, leaving: false }]);
  });

  it('registers with its host and leaves no timer running once the host disconnects', () => {
    const host = fakeHost();
    const list = new LeavingList<number, number>(host, (n) => n, 170);
    expect(host.addController).toHaveBeenCalledWith(list);
    list.update([1, 2]);
    expect(list.update([2])).toEqual([
      { item: 1, leaving: true },
      { item: 2, leaving: false },
    ]);
    list.hostDisconnected();
    vi.advanceTimersByTime(1000);
    expect(host.requestUpdate).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
    expect(list.update([2])).toEqual([{ item: 2, leaving: false }]);
  });
});
