// The few texts that name Windows read differently on Linux; the preview keeps them as written.
import { signal } from '@lit-labs/signals';
import type { Platform } from '../bridge/shell.js';

/** Set once at start-up from the shell; null in a browser. */
export const platform = signal<Platform | null>(null);

const LINUX_TEXTS: Readonly<Record<string, string>> = {
  'Start with Windows': 'Start at login',
  'ostrel starts with Windows': 'ostrel starts at login',
};

/** The text as the current platform words it. */
export function platformText(text: string, on: Platform | null = platform.get()): string {
  return on === 'linux' ? (LINUX_TEXTS[text] ?? text) : text;
}

/** On Linux the editor's shell choices read as follows (label and hint replaced when given). */
export const LINUX_SHELL_CHOICES: Readonly<Record<string, { label?: string; hint: string }>> = {
  cmd: { label: 'sh', hint: 'Run through /bin/sh — pipes, && and $VARS' },
  powershell: { hint: 'PowerShell 7 (pwsh)' },
  pwsh: { hint: 'PowerShell 7 (pwsh)' },
};
