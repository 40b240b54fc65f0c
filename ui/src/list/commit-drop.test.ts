import { afterEach, describe, expect, it, vi } from 'vitest';
import { newCommandDef, store, type CommandDef } from '../store/index.js';
import { commitDrop } from './commit-drop.js';

const def = (name: string, group = ''): CommandDef => ({ ...newCommandDef(), id: name, name, group });

/** Records the bridge calls the store sends and answers them like the core. */
function fakeCore(options: { failSave?: boolean } = {}) {
  const calls: [string, unknown][] = [];
  vi.spyOn(store, 'run').mockImplementation(async (cmd, args) => {
    calls.push([cmd, args]);
    if (cmd === 'save_command') {
      if (options.failSave) return undefined;
      const saved = (args as { def: CommandDef }).def;
      return store.commands.get().map((d) => (d.id === saved.id ? saved : d));
    }
    if (cmd === 'reorder_commands') {
      const ids = (args as { ids: string[] }).ids;
      return ids.map((id) => store.byId(id)!);
    }
    return null;
  });
  return calls;
}

afterEach(() => {
  vi.restoreAllMocks();
  store.commands.set([]);
});

describe('commitDrop', () => {
  it('sends only the new order for a move within a group, in section order', async () => {
    store.commands.set([def('A', 'Tools'), def('B'), def('C', 'Apps'), def('D', 'Tools')]);
    const calls = fakeCore();
    const done = commitDrop({ id: 'D', from: 'Tools', to: 'Tools', oldIndex: 1, newIndex: 0 });
    // The list shows the new order before the core answers.
    expect(store.commands.get().map((d) => d.id)).toEqual(['B', 'C', 'D', 'A']);
    await done;
    expect(calls).toEqual([['reorder_commands', { ids: ['B', 'C', 'D', 'A'] }]]);
  });

  it('saves the new group first, then reorders, for a move across groups', async () => {
    store.commands.set([def('A', 'Tools'), def('B'), def('C', 'Apps')]);
    const calls = fakeCore();
    await commitDrop({ id: 'A', from: 'Tools', to: '', oldIndex: 0, newIndex: 1 });
    expect(calls.map(([cmd]) => cmd)).toEqual(['save_command', 'reorder_commands']);
    expect((calls[0]![1] as { def: CommandDef }).def).toMatchObject({ id: 'A', group: '' });
    expect(calls[1]![1]).toEqual({ ids: ['B', 'A', 'C'] });
    expect(store.byId('A')!.group).toBe('');
  });

  it('still reorders when the save fails, and keeps the optimistic order meanwhile', async () => {
    store.commands.set([def('A', 'Tools'), def('B', 'Apps')]);
    const calls = fakeCore({ failSave: true });
    await commitDrop({ id: 'A', from: 'Tools', to: 'Apps', oldIndex: 0, newIndex: 1 });
    expect(calls.map(([cmd]) => cmd)).toEqual(['save_command', 'reorder_commands']);
    expect(store.commands.get().map((d) => `${d.id}:${d.group}`)).toEqual(['B:Apps', 'A:Apps']);
  });

  it('sends nothing for a card dropped back at its place', async () => {
    store.commands.set([def('A', 'Tools'), def('B', 'Tools')]);
    const calls = fakeCore();
    await commitDrop({ id: 'B', from: 'Tools', to: 'Tools', oldIndex: 1, newIndex: 1 });
    expect(calls).toEqual([]);
  });
});
