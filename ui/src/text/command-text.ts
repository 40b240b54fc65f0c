// Short texts derived from a command line: words, program, icon, initials, preview and a
// suggested name. Pure functions; every input, the empty text included, yields a result.
import type { IconName } from '../theme/icons.js';

const ICON_PROGRAMS: ReadonlyArray<readonly [IconName, readonly string[]]> = [
  ['tunnel', ['ssh', 'autossh', 'plink', 'devtunnel', 'ngrok', 'cloudflared']],
  ['wheel', ['kubectl', 'k9s', 'helm', 'minikube', 'kind']],
  ['box', ['docker', 'podman', 'docker-compose']],
  ['hexagon', ['npm', 'npx', 'node', 'pnpm', 'yarn', 'bun', 'deno']],
  ['code', ['python', 'python3', 'py', 'uv', 'pip', 'uvicorn', 'flask']],
  ['branch', ['git', 'gh']],
  ['terminal', ['powershell', 'pwsh', 'cmd', 'bash', 'wsl']],
];

// Their names read best with the sub-command words exactly as typed ("npm run dev").
const VERB_PROGRAMS = new Set(['npm', 'pnpm', 'yarn', 'bun', 'dotnet', 'cargo', 'go', 'make']);

const SSH_VALUE_OPTIONS = new Set([
  '-b', '-c', '-D', '-E', '-e', '-F', '-I', '-i', '-J', '-L', '-l', '-m', '-O', '-o', '-p', '-Q',
  '-R', '-S', '-W', '-w', '-B',
]);

const SUGGESTED_NAME_MAX = 48;

function isSpace(ch: string): boolean {
  return /\s/u.test(ch);
}

/** The text trimmed and cut at its first line break. */
export function firstLine(text: string): string {
  const trimmed = text.trim();
  const lf = trimmed.indexOf('\n');
  const line = lf < 0 ? trimmed : trimmed.slice(0, lf);
  return line.endsWith('\r') ? line.slice(0, -1) : line;
}

/** The part after the last slash or backslash. */
export function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** Removes one trailing program extension, in any letter case. */
export function stripExtension(name: string): string {
  return name.replace(/\.(exe|cmd|bat|ps1|com)$/i, '');
}

/** Splits one line into words: quotes group, backslashes are plain characters. */
export function splitCommandLine(line: string): string[] {
  const words: string[] = [];
  let word = '';
  let quoted = false;
  let quote: string | null = null;
  for (const ch of line) {
    if (quote !== null) {
      if (ch === quote) quote = null;
      else word += ch;
    } else if (ch === '"' || ch === "'") {
      quote = ch;
      quoted = true;
    } else if (isSpace(ch)) {
      if (word !== '' || quoted) words.push(word);
      word = '';
      quoted = false;
    } else {
      word += ch;
    }
  }
  if (word !== '' || quoted) words.push(word);
  return words;
}

/** The lower-case program name of the first line, or empty text. */
export function programName(command: string): string {
  const first = splitCommandLine(firstLine(command))[0];
  return first === undefined ? '' : stripExtension(baseName(first)).toLowerCase();
}

/** The icon for the program the command runs, if it is a known one. */
export function iconFor(command: string): IconName | undefined {
  const program = programName(command);
  if (program === '') return undefined;
  return ICON_PROGRAMS.find(([, names]) => names.includes(program))?.[0];
}

/** One or two upper-case letters for a command without an icon. */
export function initialsOf(name: string): string {
  const trimmed = name.trim();
  const words = trimmed.split(/[\s\-_.:/]+/u).filter((w) => /^\p{L}/u.test(w));
  if (words.length > 0) {
    return words
      .slice(0, 2)
      .map((w) => firstChar(w).toUpperCase())
      .join('');
  }
  return trimmed === '' ? '?' : firstChar(trimmed).toUpperCase();
}

function firstChar(text: string): string {
  return String.fromCodePoint(text.codePointAt(0) ?? 0x3f);
}

/** The command on one line, its program shortened to its base name. */
export function commandPreview(command: string): string {
  const text = command
    .trim()
    .replace(/[ \t]*[\^`\\]\r?\n\s*/g, ' ')
    .replace(/\s*\r?\n\s*/g, '  ↵  ');
  const m = /^(?:"([^"]+)"|(\S+))/.exec(text);
  if (!m) return text;
  const content = m[1] ?? m[2] ?? '';
  return stripExtension(baseName(content)) + text.slice(m[0].length);
}

/** A short name for a command line, or empty text when it has no word. */
export function suggestName(command: string): string {
  const words = splitCommandLine(firstLine(command));
  const first = words[0];
  if (first === undefined) return '';
  const program = stripExtension(baseName(first)).toLowerCase();
  const rest = words.slice(1);
  const plain = rest.filter((w) => !w.startsWith('-') && !/^\d+$/.test(w));

  if (program === 'ssh') return sshDescription(rest);
  if (program === 'kubectl' && plain[0] === 'port-forward') return plain.join(' ').trim();
  if (program === 'docker' && plain[0] === 'compose') return plain.slice(0, 3).join(' ').trim();
  if (VERB_PROGRAMS.has(program)) return [program, ...plain.slice(0, 2)].join(' ');
  const parts = [program, ...plain.slice(0, 2).map((w) => stripExtension(baseName(w)))];
  return [...parts.join(' ')].slice(0, SUGGESTED_NAME_MAX).join('');
}

/** Names an ssh call after its first forward, else its host. */
function sshDescription(args: readonly string[]): string {
  let host: string | undefined;
  for (let i = 0; i < args.length; i++) {
    const word = args[i] ?? '';
    const flag = word.slice(0, 2);
    if (flag === '-L' || flag === '-R' || flag === '-D') {
      const forward = word.length > 2 ? word.slice(2) : (args[i + 1] ?? '');
      const parts = forward.split(':');
      if (flag === '-D') return `SOCKS proxy :${parts[parts.length - 1] ?? ''}`;
      if (parts.length >= 3) {
        const listen = parts[parts.length - 3];
        const target = parts.slice(-2).join(':');
        return `${flag === '-L' ? 'Tunnel' : 'Reverse tunnel'} :${listen} → ${target}`;
      }
    }
    if (SSH_VALUE_OPTIONS.has(word)) i++;
    else if (host === undefined && !word.startsWith('-')) host = word;
  }
  return host === undefined ? 'ssh' : `ssh ${host}`;
}
