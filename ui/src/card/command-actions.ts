/**
 * Per-command actions shared by the list, the detail panel and the editor: the context menu,
 * duplicating, deleting with confirmation, and copying the command text. Every action on an id
 * that is no longer in the catalogue does nothing.
 */
import { isActive, newCommandDef, store } from '../store/index.js';
import { panels } from '../store/panel-stack.js';
import { confirmDialog, copyText, popupMenu, type MenuItem } from '../bridge/shell.js';

export const CommandActions = {
  /** The context menu, built from the command's status at this moment. */
  menuItems(id: string, withOpen: boolean): MenuItem[] {
    if (!store.byId(id)) return [];
    const state = store.info(id).state;
    const items: MenuItem[] = [];
    if (withOpen) items.push({ text: 'Show output', action: () => panels.openDetail(id) });
    if (state === 'restarting') items.push({ text: 'Cancel restart', action: () => void store.stop(id) });
    else if (state === 'waiting') items.push({ text: 'Cancel start', action: () => void store.stop(id) });
    else if (isActive(state)) items.push({ text: 'Stop', action: () => void store.stop(id) });
    else items.push({ text: 'Run', action: () => void store.start(id) });
    items.push(
      { text: 'Restart', action: () => void store.restart(id) },
      { text: 'Open in terminal', action: () => void store.openInTerminal(id) },
      { separator: true },
      { text: 'Edit…', action: () => panels.openEditor(id) },
      { text: 'Duplicate', action: () => void CommandActions.duplicate(id) },
      { text: 'Copy command', action: () => void CommandActions.copyCommand(id) },
      { text: 'Clear output', action: () => void store.clearLogs(id) },
      { separator: true },
      { text: 'Delete…', action: () => void CommandActions.remove(id) },
    );
    return items;
  },

  async menu(id: string, withOpen: boolean): Promise<void> {
    const items = CommandActions.menuItems(id, withOpen);
    if (items.length > 0) await popupMenu(items);
  },

  async copyCommand(id: string): Promise<void> {
    const def = store.byId(id);
    if (!def) return;
    await copyText(def.command);
    store.toast('Command copied');
  },

  /** Saves a copy (fresh id, "… copy", not started with the app) right below the original. */
  async duplicate(id: string): Promise<void> {
    const def = store.byId(id);
    if (!def) return;
    const copy = { ...def, id: newCommandDef().id, name: `${def.name} copy`, runOnStartup: false };
    if (!(await store.save(copy))) return;
    const order = store.commands.get().map((d) => d.id).filter((other) => other !== copy.id);
    const at = order.indexOf(id);
    order.splice(at < 0 ? order.length : at + 1, 0, copy.id);
    await store.reorder(order);
    store.toast(`Duplicated as “${copy.name}”`);
  },

  /** Asks, deletes, and closes every panel of the command (also when the delete failed). */
  async remove(id: string): Promise<void> {
    const def = store.byId(id);
    if (!def) return;
    let message = `Delete “${def.name}”?`;
    if (isActive(store.info(id).state)) message += '\n\nIt is running and will be stopped.';
    if (!(await confirmDialog(message, 'Delete'))) return;
    await store.remove(id);
    panels.removeId(id);
  },
};
