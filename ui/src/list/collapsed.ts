/**
 * The set of collapsed group names, kept in local storage under "collapsed-groups" as a JSON array
 * of strings in the order they were added. Storage that is missing, unreadable or holds something
 * else gives an empty set; a failing write keeps the change for this page's life only.
 */

export const COLLAPSED_KEY = 'collapsed-groups';

type StorageLike = Pick<Storage, 'getItem' | 'setItem'>;

function defaultStorage(): StorageLike | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readCollapsed(storage: StorageLike | null = defaultStorage()): Set<string> {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(COLLAPSED_KEY) ?? '[]');
    if (!Array.isArray(parsed)) return new Set();
    return new Set(parsed.filter((name): name is string => typeof name === 'string'));
  } catch {
    return new Set();
  }
}

/** Adds or removes the name and writes the whole set back; returns the new set. */
export function toggleCollapsed(
  collapsed: ReadonlySet<string>,
  name: string,
  storage: StorageLike | null = defaultStorage(),
): Set<string> {
  const next = new Set(collapsed);
  if (next.has(name)) next.delete(name);
  else next.add(name);
  try {
    storage?.setItem(COLLAPSED_KEY, JSON.stringify([...next]));
  } catch {
    // Storage full or switched off: the set still holds for this page.
  }
  return next;
}
