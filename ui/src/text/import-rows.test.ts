import { describe, expect, it } from 'vitest';
import { newCommandDef, type FoundCommand } from '../base/records.js';
import { definitionFor, importRows } from './import-rows.js';

const found = (command: string, cwd = '/src/shop', extra: Partial<FoundCommand> = {}): FoundCommand => ({
  name: 'dev',
  command,
  cwd,
  group: 'shop',
  source: 'package.json',
  autoRestart: false,
  restartOnResume: false,
  ...extra,
});

describe('importRows', () => {
  it('marks the commands the list has already: the same command in the same folder', () => {
    const stored = [{ ...newCommandDef(), command: 'pnpm run dev', cwd: '/src/shop' }];
    const rows = importRows([found('pnpm run dev'), found('pnpm run dev', '/src/other'), found('pnpm run test')], stored);
    expect(rows.map((r) => r.already)).toEqual([true, false, false]);
  });
});

describe('definitionFor', () => {
  it('takes the found fields and a suggested name', () => {
    const def = definitionFor(found('pnpm run dev'));
    expect(def).toMatchObject({ name: 'pnpm run dev', command: 'pnpm run dev', cwd: '/src/shop', group: 'shop', autoRestart: false });
    expect('restartOnResume' in def).toBe(false);
    expect(def.id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('keeps a tunnel alive and restarts it after sleep', () => {
    const def = definitionFor(found('ssh -N db', '', { name: 'db', group: 'Tunnels', autoRestart: true, restartOnResume: true }));
    expect(def).toMatchObject({ command: 'ssh -N db', group: 'Tunnels', autoRestart: true, restartOnResume: true });
    expect(def.name).not.toBe('');
  });
});
