// The "System" theme choice: Vorn while the desktop prefers dark, Catppuccin Latte while it
// prefers light. It is the choice of a new install; a stored theme id stays as it was chosen.

import { themeById, type Theme } from './themes.js';

export const SYSTEM_CHOICE = 'system';
export const SYSTEM_NAME = 'System';
const SYSTEM_DARK = 'vorn';
const SYSTEM_LIGHT = 'catppuccin-latte';

/** The stored setting as a choice: "system" when nothing is stored, else a known theme id. */
export function themeChoice(stored: string | null): string {
  return stored === null || stored === SYSTEM_CHOICE ? SYSTEM_CHOICE : themeById(stored).id;
}

/** The theme a choice shows while the desktop does or does not prefer dark. */
export function resolveTheme(choice: string, systemDark: boolean): Theme {
  if (choice !== SYSTEM_CHOICE) return themeById(choice);
  return themeById(systemDark ? SYSTEM_DARK : SYSTEM_LIGHT);
}
