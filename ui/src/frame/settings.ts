// The frame's settings in the web view's local storage. Storage may be unavailable (or full):
// a read then yields null and a write is skipped, so the defaults apply.

export const SETTING_THEME = 'theme';
export const SETTING_ON_TOP = 'always-on-top';
export const SETTING_SEEN_VERSION = 'seen-version';
/** "off" when the user turned desktop notifications off; on otherwise. */
export const SETTING_NOTIFICATIONS = 'notifications';

export function readSetting(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeSetting(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Not stored: the setting falls back to its default next time.
  }
}
