/**
 * The command list's sections: search matching, grouping by trimmed group name, the headings'
 * counts, and the new catalogue order after a drag. Pure functions over plain definitions,
 * shared with the tests.
 */
import { isStarting, type CommandStatus } from '../base/records.js';

/** The fields of a definition that the list reads. */
export interface ListedDef {
  readonly id: string;
  readonly name: string;
  readonly command: string;
  readonly group: string;
  readonly notes: string;
}

export interface Section<D extends ListedDef = ListedDef> {
  /** The trimmed group name; empty for commands without a group. */
  name: string;
  /** The matching definitions of this group, in catalogue order. */
  items: D[];
  /** How many of `items` have an active state. */
  running: number;
}

/** The search words: the query lower-cased, split at runs of white space. */
export function searchWords(query: string): string[] {
  return query
    .toLowerCase()
    .split(/\s+/)
    .filter((word) => word !== '');
}

/** True when every word occurs in the definition's name, command, group or notes. */
export function matchesWords(def: ListedDef, words: readonly string[]): boolean {
  if (words.length === 0) return true;
  const haystack = `${def.name} ${def.command} ${def.group} ${def.notes}`.toLowerCase();
  return words.every((word) => haystack.includes(word));
}

/**
 * Sorts the matching definitions into sections: the one without a group first, then the others
 * in the user's locale order. `isActive` tells whether a command's current state is active.
 */
export function buildSections<D extends ListedDef>(
  commands: readonly D[],
  query: string,
  isActive: (id: string) => boolean,
): Section<D>[] {
  const words = searchWords(query);
  const byName = new Map<string, Section<D>>();
  for (const def of commands) {
    if (!matchesWords(def, words)) continue;
    const name = def.group.trim();
    let section = byName.get(name);
    if (!section) {
      section = { name, items: [], running: 0 };
      byName.set(name, section);
    }
    section.items.push(def);
    if (isActive(def.id)) section.running++;
  }
  return [...byName.values()].sort((a, b) =>
    a.name === '' ? -1 : b.name === '' ? 1 : a.name.localeCompare(b.name),
  );
}

/** A heading's count and whether it is lit (in the success colour). */
export interface HeadingCount {
  text: string;
  on: boolean;
}

/**
 * The count of a section's heading from its members' statuses: "{ready}/{n} ready" while the
 * group starts (a run counts as ready unless its status says it is not), "{active}/{n}" while
 * some are active, else "{n}".
 */
export function headingCount(statuses: readonly CommandStatus[], active: number, starting: boolean): HeadingCount {
  const total = statuses.length;
  if (starting) {
    const ready = statuses.filter((st) => st.state === 'running' && st.ready !== false).length;
    return { text: `${ready}/${total} ready`, on: true };
  }
  return active > 0 ? { text: `${active}/${total}`, on: true } : { text: `${total}`, on: false };
}

/**
 * Whether a stack is coming up by itself: some member waits for another (a start of one of its
 * commands, or the start at launch, brings the others up in order) and some member is still
 * waiting or not yet ready. Such a group counts its ready members as "Start group" does.
 */
export function stackIsComingUp(
  members: readonly { readonly startAfter?: readonly string[] }[],
  statuses: readonly CommandStatus[],
): boolean {
  return members.some((def) => (def.startAfter?.length ?? 0) > 0) && statuses.some(isStarting);
}

/** A finished drag: which card moved from which section and index to which. */
export interface DragMove {
  id: string;
  from: string;
  to: string;
  oldIndex: number;
  newIndex: number;
}

export interface DropResult<D extends ListedDef> {
  /** Every definition in the new order, the moved one with its new group. */
  commands: D[];
  /** The moved definition as it must be saved. */
  moved: D;
  /** The section changed, so the moved definition needs saving before the reorder. */
  groupChanged: boolean;
}

/**
 * The new catalogue after a drop, built from the sections (collapsed ones included), or null when
 * the card went back to its own place or the move does not fit the sections.
 */
export function applyDrop<D extends ListedDef>(sections: readonly Section<D>[], move: DragMove): DropResult<D> | null {
  if (move.from === move.to && move.oldIndex === move.newIndex) return null;
  const lists = sections.map((section) => ({ name: section.name, items: [...section.items] }));
  const source = lists.find((list) => list.name === move.from);
  const target = lists.find((list) => list.name === move.to);
  if (!source || !target || source.items[move.oldIndex]?.id !== move.id) return null;
  const [taken] = source.items.splice(move.oldIndex, 1);
  const moved = { ...taken!, group: move.to };
  target.items.splice(Math.min(move.newIndex, target.items.length), 0, moved);
  return { commands: lists.flatMap((list) => list.items), moved, groupChanged: move.from !== move.to };
}
