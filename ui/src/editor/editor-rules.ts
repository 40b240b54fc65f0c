/**
 * The editor's rules that need no element: the colour a new command gets, the name a saved
 * command gets, and the shell choices.
 */

/** Palette indices in the order a new command tries them: teal, sky, indigo, purple, … red. */
export const NEW_COLOR_ORDER: readonly number[] = [6, 8, 9, 10, 11, 3, 2, 1, 5, 7, 4, 0];

/**
 * The first colour of the order that no command has (compared as stored text); when all are
 * taken, the one at position (number of commands modulo 12) of the order.
 */
export function chooseNewColor(palette: readonly string[], commands: readonly { color: string }[]): string {
  const taken = new Set(commands.map((def) => def.color));
  const order = NEW_COLOR_ORDER.map((index) => palette[index]!);
  return order.find((color) => !taken.has(color)) ?? order[commands.length % order.length]!;
}

/** The longest fallback name taken from the command text, in characters. */
const COMMAND_NAME_LIMIT = 40;

/** The first non-empty of: the typed name trimmed, the suggestion, the command's first 40 characters. */
export function nameToSave(name: string, suggestion: string, command: string): string {
  const typed = name.trim();
  if (typed !== '') return typed;
  if (suggestion !== '') return suggestion;
  return Array.from(command.trim()).slice(0, COMMAND_NAME_LIMIT).join('');
}

export interface ShellOption {
  id: string;
  label: string;
  hint: string;
}

export const SHELL_OPTIONS: readonly ShellOption[] = [
  { id: 'cmd', label: 'cmd', hint: 'Run through cmd.exe — works for .exe, .cmd and .bat, pipes and %VARS%' },
  { id: 'powershell', label: 'PowerShell', hint: 'Windows PowerShell 5.1' },
  { id: 'pwsh', label: 'pwsh', hint: 'PowerShell 7 (pwsh.exe)' },
  { id: 'direct', label: 'Direct', hint: 'Start the program directly, without a shell' },
];

