import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/shell.js', async (original) => ({
  ...(await original<typeof import('../bridge/shell.js')>()),
  confirmDialog: vi.fn(async () => true),
  copyText: vi.fn(async () => {}),
  popupMenu: vi.fn(async () => {}),
}));

import { confirmDialog, copyText, popupMenu, type MenuItem } from '../bridge/shell.js';
import { defaultStatus, newCommandDef, store, type CommandDef, type RunState } from '../store/index.js';
import { panels } from '../store/panel-stack.js';
import { CommandActions } from './command-actions.js';

const def = (id: string, more: Partial<CommandDef> = {}): CommandDef => ({ ...newCommandDef(), id, name: id, ...more });
const texts = (items: MenuItem[]) => items.map((i) => ('separator' in i ? '—' : i.text));
const setState = (id: string, state: RunState) => store.status.set({ ...store.status.get(), [id]: { ...defaultStatus(id), state } });

let calls: [string, unknown][];

beforeEach(() => {
  calls = [];
  store.commands.set([def('A'), def('API', { runOnStartup: true, autoRestart: true, inTerminal: true, group: 'Dev' }), def('Z')]);
  store.status.set({});
  vi.spyOn(store, 'run').mockImplementation(async (cmd, args) => {
    calls.push([cmd, args]);
    if (cmd === 'save_command') return [...store.commands.get(), (args as { def: CommandDef }).def];
    if (cmd === 'reorder_commands') return (args as { ids: string[] }).ids.map((id) => store.byId(id)!);
    if (cmd === 'delete_command') return store.commands.get().filter((d) => d.id !== (args as { id: string }).id);
    return null;
  });
  vi.spyOn(store, 'toast').mockImplementation(() => 0);
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.mocked(confirmDialog).mockClear();
  panels.reset();
});

describe('CommandActions.menuItems', () => {
  it('lists every item, with "Show output" only when asked', () => {
    expect(texts(CommandActions.menuItems('A', true))).toEqual([
      'Show output',
      'Run',
      'Restart',
      'Open in terminal',
      '—',
      'Edit…',
      'Duplicate',
      'Copy command',
      'Clear output',
      '—',
      'Delete…',
    ]);
    expect(texts(CommandActions.menuItems('A', false))[0]).toBe('Run');
  });

  it.each([
    ['idle', 'Run', 'start_command'],
    ['exited', 'Run', 'start_command'],
    ['running', 'Stop', 'stop_command'],
    ['stopping', 'Stop', 'stop_command'],
    ['restarting', 'Cancel restart', 'stop_command'],
    ['waiting', 'Cancel start', 'stop_command'],
  ] as const)('offers %s commands "%s", which sends %s', (state, text, cmd) => {
    setState('A', state);
    const item = CommandActions.menuItems('A', false)[0]!;
    expect(texts([item])).toEqual([text]);
    (item as { action: () => void }).action();
    expect(calls).toEqual([[cmd, { id: 'A' }]]);
  });

  it('does nothing for a command that is gone', async () => {
    expect(CommandActions.menuItems('gone', true)).toEqual([]);
    await CommandActions.menu('gone', true);
    await CommandActions.duplicate('gone');
    await CommandActions.remove('gone');
    await CommandActions.copyCommand('gone');
    expect(popupMenu).not.toHaveBeenCalled();
    expect(calls).toEqual([]);
  });
});

describe('CommandActions.duplicate', () => {
  it('saves a copy right below the original, not started with the app, then says so', async () => {
    await CommandActions.duplicate('API');
    expect(calls.map(([cmd]) => cmd)).toEqual(['save_command', 'reorder_commands']);
    const copy = (calls[0]![1] as { def: CommandDef }).def;
    expect(copy).toEqual({ ...store.byId('API'), id: copy.id, name: 'API copy', runOnStartup: false });
    expect(copy.id).not.toBe('API');
    expect(copy.autoRestart && copy.inTerminal).toBe(true);
    expect(calls[1]![1]).toEqual({ ids: ['A', 'API', copy.id, 'Z'] });
    expect(store.toast).toHaveBeenCalledWith('Duplicated as “API copy”');
  });

  it('stops after a failed save, without reordering or a toast', async () => {
    vi.mocked(store.run).mockImplementation(async (cmd, args) => {
      calls.push([cmd, args]);
      return undefined;
    });
    await CommandActions.duplicate('API');
    expect(calls.map(([cmd]) => cmd)).toEqual(['save_command']);
    expect(store.toast).not.toHaveBeenCalled();
  });
});

describe('CommandActions.remove', () => {
  it('asks with the name only for an idle command; no means nothing is sent', async () => {
    vi.mocked(confirmDialog).mockResolvedValueOnce(false);
    await CommandActions.remove('A');
    expect(confirmDialog).toHaveBeenCalledWith('Delete “A”?', 'Delete');
    expect(calls).toEqual([]);
  });

  it('says a restarting command will be stopped, and closes its panels after deleting', async () => {
    setState('A', 'restarting');
    panels.openDetail('A');
    panels.openEditor('A');
    panels.openDetail('Z');
    await CommandActions.remove('A');
    expect(confirmDialog).toHaveBeenCalledWith('Delete “A”?\n\nIt is running and will be stopped.', 'Delete');
    expect(calls).toEqual([['delete_command', { id: 'A' }]]);
    expect(panels.entries.get().map((e) => e.id)).toEqual(['Z']);
    expect(store.byId('A')).toBeUndefined();
  });

  it('closes the panels also when the delete fails', async () => {
    vi.mocked(store.run).mockResolvedValue(undefined);
    panels.openDetail('A');
    await CommandActions.remove('A');
    expect(panels.entries.get()).toEqual([]);
  });
});

describe('CommandActions.copyCommand', () => {
  it('copies the command text and says so', async () => {
    store.commands.set([def('A', { command: 'npm run dev' })]);
    await CommandActions.copyCommand('A');
    expect(copyText).toHaveBeenCalledWith('npm run dev');
    expect(store.toast).toHaveBeenCalledWith('Command copied');
  });
});
