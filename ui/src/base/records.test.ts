import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultStatus, isActive, newCommandDef, uuidV4 } from './records.js';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

afterEach(() => vi.restoreAllMocks());

describe('records', () => {
  it('a new definition has a fresh v4 id, empty texts, shell "cmd" and every flag off', () => {
    const a = newCommandDef();
    expect(a.id).toMatch(UUID_V4);
    expect(newCommandDef().id).not.toBe(a.id);
    expect({ ...a, id: '' }).toEqual({
      id: '', name: '', command: '', cwd: '', shell: 'cmd', group: '', color: '', env: '', notes: '',
      autoRestart: false, runOnStartup: false, inTerminal: false,
    });
  });

  it('builds a v4 id itself where randomUUID is missing', () => {
    // An own property shadows the prototype's method, as in an insecure context.
    Object.defineProperty(crypto, 'randomUUID', { value: undefined, configurable: true });
    const random = vi.spyOn(crypto, 'getRandomValues');
    try {
      for (let i = 0; i < 50; i++) expect(uuidV4()).toMatch(UUID_V4);
      expect(random).toHaveBeenCalledTimes(50);
    } finally {
      delete (crypto as { randomUUID?: unknown }).randomUUID;
    }
    expect(typeof crypto.randomUUID).toBe('function');
  });

  it('active states are running, stopping and restarting', () => {
    const states = ['idle', 'running', 'stopping', 'stopped', 'exited', 'failed', 'restarting'] as const;
    expect(states.filter(isActive)).toEqual(['running', 'stopping', 'restarting']);
    expect(defaultStatus('x')).toEqual({ id: 'x', state: 'idle', pid: null, startedAt: null, endedAt: null, exitCode: null, restarts: 0, nextRestartAt: null });
  });
});
