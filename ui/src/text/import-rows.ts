// The import panel's checklist: the found commands, the ones already in the list marked, and
// the definitions the chosen ones become.
import { newCommandDef, type CommandDef, type FoundCommand } from '../base/records.js';
import { suggestName } from './command-text.js';

export interface ImportRow {
  found: FoundCommand;
  /** A stored command has the same command text and folder. */
  already: boolean;
}

export function importRows(found: readonly FoundCommand[], existing: readonly CommandDef[]): ImportRow[] {
  const known = new Set(existing.map((c) => `${c.command}\u0000${c.cwd}`));
  return found.map((f) => ({ found: f, already: known.has(`${f.command}\u0000${f.cwd}`) }));
}

/** A new definition for a found command, named by the editor's suggestion rules. */
export function definitionFor(found: FoundCommand): CommandDef {
  const def: CommandDef = {
    ...newCommandDef(),
    name: suggestName(found.command) || found.name,
    command: found.command,
    cwd: found.cwd,
    group: found.group,
    autoRestart: found.autoRestart,
  };
  if (found.restartOnResume) def.restartOnResume = true;
  return def;
}
