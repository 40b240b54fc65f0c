/**
 * The editor's rules that need no element: the colour a new command gets, the name a saved
 * command gets, the shell choices, and how the start order's fields read and are told apart.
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


/** The choices of "Ready when": a second after the start, a port that answers, an output line. */
export type ReadyKind = 'none' | 'port' | 'line';

export const READY_OPTIONS: readonly { id: ReadyKind; label: string; hint: string }[] = [
  { id: 'none', label: 'None', hint: 'Ready a second after it starts' },
  { id: 'port', label: 'Port', hint: 'Ready once a connection to this port on localhost succeeds' },
  { id: 'line', label: 'Output line', hint: 'Ready once an output line matches this regular expression' },
];

const READY_PREFIX: Readonly<Record<Exclude<ReadyKind, 'none'>, string>> = { port: 'port:', line: 'line:' };

/**
 * A stored `readyWhen` as the editor shows it: its kind and the value after the prefix. A text
 * of neither form (edited by hand) has no kind; the core says what is wrong with it at the save.
 */
export function readReadyWhen(readyWhen: string | undefined): { kind: ReadyKind | null; value: string } {
  if (readyWhen === undefined || readyWhen === '') return { kind: 'none', value: '' };
  for (const kind of ['port', 'line'] as const) {
    if (readyWhen.startsWith(READY_PREFIX[kind])) return { kind, value: readyWhen.slice(READY_PREFIX[kind].length) };
  }
  return { kind: null, value: readyWhen };
}

/** The `readyWhen` to store for a kind and its value; undefined (the key left out) for none. */
export function writeReadyWhen(kind: ReadyKind, value: string): string | undefined {
  return kind === 'none' ? undefined : `${READY_PREFIX[kind]}${value}`;
}

/** The start order's fields, where the core's refusals of a save are shown. */
export type StartOrderField = 'readyWhen' | 'startAfter';

/** The field a refused save is about, from the core's message; null for any other refusal. */
export function startOrderField(message: string): StartOrderField | null {
  if (message.startsWith('Ready when')) return 'readyWhen';
  if (message.startsWith('Start order has a cycle') || message.startsWith('Unknown command in start order')) {
    return 'startAfter';
  }
  return null;
}
