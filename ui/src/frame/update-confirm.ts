// The question asked before an update restarts ostrel while commands run.
import { isActive, type CommandDef, type CommandStatus } from '../base/records.js';

/** Active commands that are still listed (running, stopping, restarting or waiting). */
export function activeListedCount(commands: readonly CommandDef[], status: Readonly<Record<string, CommandStatus>>): number {
  const listed = new Set(commands.map((c) => c.id));
  return Object.values(status).filter((s) => isActive(s.state) && listed.has(s.id)).length;
}

export function updateQuestion(version: string, active: number): string {
  const count = active === 1 ? '1 running command' : `${active} running commands`;
  return `Update to ${version}?\n\nostrel restarts, which stops ${count}. Commands set to start with ostrel start again.`;
}
