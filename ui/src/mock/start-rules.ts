// The core's save-time checks of `readyWhen` and `startAfter`, for the preview: same rules, same
// messages (a bad pattern names the browser's reason instead of the core's).
import type { CommandDef } from '../base/records.js';

/** When a run counts as ready: a second after it starts, once a port answers, or once a line matches. */
export type ReadyRule = { kind: 'time' } | { kind: 'port'; port: number } | { kind: 'line'; pattern: RegExp };

/** Reads a `readyWhen` text; throws the core's message when it is malformed. */
export function parseReadyWhen(text: string | undefined): ReadyRule {
  if (text === undefined || text === '') return { kind: 'time' };
  if (text.startsWith('port:')) {
    const digits = text.slice('port:'.length).replace(/^ +| +$/g, '');
    const port = /^\d+$/.test(digits) ? Number(digits) : NaN;
    if (!(port >= 1 && port <= 65535)) throw new Error('Ready when: the port must be a number from 1 to 65535');
    return { kind: 'port', port };
  }
  if (text.startsWith('line:')) {
    const source = text.slice('line:'.length);
    if (source === '') throw new Error('Ready when: the output line pattern is empty');
    try {
      return { kind: 'line', pattern: new RegExp(source) };
    } catch (e) {
      const reason = e instanceof Error ? e.message : String(e);
      throw new Error(`Ready when: the output line pattern is not a valid regular expression (${reason})`);
    }
  }
  throw new Error('Ready when must be "port:{number}" or "line:{pattern}"');
}

/**
 * Checks the start order of the command `id` in `defs` (the list as it would stand after the
 * save): every id it starts after must name a command, and no cycle may be reachable from it.
 * Throws "Unknown command in start order: {id}" or "Start order has a cycle: a → b → a".
 */
export function checkStartOrder(defs: readonly CommandDef[], id: string): void {
  const byId = new Map<string, CommandDef>();
  for (const def of defs) if (!byId.has(def.id)) byId.set(def.id, def);
  const saved = byId.get(id);
  if (!saved) return;
  for (const after of saved.startAfter ?? []) {
    if (!byId.has(after)) throw new Error(`Unknown command in start order: ${after}`);
  }
  const chain: CommandDef[] = [];
  const done = new Set<string>();
  const cycleFrom = (def: CommandDef): CommandDef[] | null => {
    if (done.has(def.id)) return null;
    const at = chain.indexOf(def);
    if (at >= 0) return [...chain.slice(at), def];
    chain.push(def);
    for (const next of def.startAfter ?? []) {
      const nextDef = byId.get(next);
      const cycle = nextDef ? cycleFrom(nextDef) : null;
      if (cycle) return cycle;
    }
    chain.pop();
    done.add(def.id);
    return null;
  };
  const cycle = cycleFrom(saved);
  if (cycle) throw new Error(`Start order has a cycle: ${cycle.map((def) => def.name).join(' → ')}`);
}

/** The definition as the core stores it: an empty `readyWhen` or `startAfter` is not set. */
export function withoutEmptyStartFields(def: CommandDef): CommandDef {
  const copy = { ...def };
  if (copy.readyWhen === '') delete copy.readyWhen;
  if (Array.isArray(copy.startAfter) && copy.startAfter.length === 0) delete copy.startAfter;
  return copy;
}
