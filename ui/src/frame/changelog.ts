// What changed in each release, newest first; the first entry's notes announce an update.
export interface ChangelogEntry {
  version: string;
  notes: string;
}

export const CHANGELOG: readonly ChangelogEntry[] = [
  { version: '0.4', notes: 'Larger app icon that fills its space in the taskbar and notification area' },
  { version: '0.3', notes: 'New app icon from the talvena icon family' },
  { version: '0.2', notes: 'New option to run a command in its own terminal window, e.g. for interactive ssh sessions' },
  {
    version: '0.1',
    notes:
      'First release: store commands and run, stop and restart them with live output, keep-alive restarts, groups, tray menu, themes and in-app updates',
  },
];

/** The toast after the version changed: "Updated to 0.4.1 · {notes of the first entry}". */
export function updatedToText(version: string): string {
  const notes = CHANGELOG[0]?.notes ?? '';
  return notes === '' ? `Updated to ${version}` : `Updated to ${version} · ${notes}`;
}

/**
 * Decides the "Updated to" announcement and records the version as seen. Yields the toast text,
 * or null: in the preview ("dev"), without a version, on the first start, or for the same version.
 */
export function announceUpdate(
  version: string,
  read: (key: string) => string | null,
  write: (key: string, value: string) => void,
  key = 'seen-version',
): string | null {
  if (version === '' || version === 'dev') return null;
  const previous = read(key);
  write(key, version);
  return previous !== null && previous !== version ? updatedToText(version) : null;
}
