/**
 * Stores a finished drag: the new order goes into the store at once (so the list does not jump
 * back while the core works), then the moved definition is saved when its group changed, then
 * the whole order is sent. Each result replaces the store's list; a failed save still reorders.
 */
import { isActive, store } from '../store/index.js';
import { applyDrop, buildSections, type DragMove } from './sections.js';

export async function commitDrop(move: DragMove): Promise<void> {
  // Dragging happens only with an empty search, so every command is in a section.
  const sections = buildSections(store.commands.get(), '', (id) => isActive(store.info(id).state));
  const result = applyDrop(sections, move);
  if (!result) return;
  store.commands.set(result.commands);
  if (result.groupChanged) await store.save(result.moved);
  await store.reorder(result.commands.map((def) => def.id));
}
