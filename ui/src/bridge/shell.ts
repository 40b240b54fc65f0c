// Window-shell services: what the desktop shell does for the page, each with its fallback in a
// plain browser (the preview).
//
// Shell side (window.webkit.messageHandlers.shell.postMessage({op, ...}), one promise each):
//   startDrag, hide, minimize, setAlwaysOnTop {on}, setDark {dark},
//   autostart {action: query|enable|disable},
//   version, platform, confirm {message, okLabel}, pickFolder {current}, copyText {text},
//   popupMenu {items}: items are ShellMenuItem (below); resolves with the chosen id or null;
//   notify {title, body, commandId}: a desktop notification; clicking it sends "show-command".
//   openUrl {url}: opens a command's local page in the default browser (the two loopback forms
//   of isOpenableUrl only).
import { insideShell, shellCall, shellListen } from './transport.js';

export type Platform = 'linux' | 'windows';

/** A menu item as the page builds it; choosing it runs `action`. */
export type MenuItem =
  | { separator: true }
  | { text: string; items: MenuItem[] }
  | { text: string; checked: boolean; enabled?: boolean; action: () => void }
  | { text: string; enabled?: boolean; action: () => void };

/** The same item as sent to the shell: actions replaced by string ids. */
export type ShellMenuItem =
  | { separator: true }
  | { text: string; items: ShellMenuItem[] }
  | { id: string; text: string; enabled: boolean; checked?: boolean };

/** Replaces each action by a string id the shell answers with. */
export function toShellItems(items: readonly MenuItem[], actions: Map<string, () => void>): ShellMenuItem[] {
  return items.map((item): ShellMenuItem => {
    if ('separator' in item) return { separator: true };
    if ('items' in item) return { text: item.text, items: toShellItems(item.items, actions) };
    const id = String(actions.size + 1);
    actions.set(id, item.action);
    const out: ShellMenuItem = { id, text: item.text, enabled: item.enabled ?? true };
    if ('checked' in item) out.checked = item.checked;
    return out;
  });
}

/** "[menu] New command | — | Theme | …": what the preview prints instead of a menu. */
export function menuConsoleText(items: readonly MenuItem[]): string {
  return '[menu] ' + items.map((i) => ('separator' in i ? '—' : i.text)).join(' | ');
}

/** Shows a popup menu at the pointer and runs the chosen item's action. */
export async function popupMenu(items: readonly MenuItem[]): Promise<void> {
  if (!insideShell) {
    console.log(menuConsoleText(items));
    // Browser tests stand in for the user's choice, as the native menu would return it.
    const pick = (window as { __ostrelMenuPick?: (texts: string[]) => string | null }).__ostrelMenuPick;
    const chosen = pick?.(items.map((i) => ('separator' in i ? '—' : i.text)));
    const item = items.find((i) => !('separator' in i) && !('items' in i) && i.text === chosen);
    if (item && 'action' in item && item.enabled !== false) item.action();
    return;
  }
  const actions = new Map<string, () => void>();
  const chosen = await shellCall('popupMenu', { items: toShellItems(items, actions) });
  if (typeof chosen === 'string') actions.get(chosen)?.();
}

/** Asks before something that cannot be undone; true when the OK label was chosen. */
export async function confirmDialog(message: string, okLabel = 'Delete'): Promise<boolean> {
  if (!insideShell) return window.confirm(message);
  return (await shellCall('confirm', { message, okLabel })) === true;
}

/** A folder chosen by the user, or null. */
export async function pickFolder(current: string): Promise<string | null> {
  if (!insideShell) {
    const answer = window.prompt('Folder', current);
    return answer ? answer : null;
  }
  const path = await shellCall('pickFolder', { current });
  return typeof path === 'string' && path !== '' ? path : null;
}

export function startWindowDrag(): void {
  if (insideShell) void shellCall('startDrag').catch(() => {});
}

export function hideWindow(): void {
  if (insideShell) void shellCall('hide').catch(() => {});
}

export function minimizeWindow(): void {
  if (insideShell) void shellCall('minimize').catch(() => {});
}

export function setAlwaysOnTop(on: boolean): void {
  if (insideShell) void shellCall('setAlwaysOnTop', { on }).catch(() => {});
}

/**
 * Calls back with true or false when the window gains or loses focus (never in a browser).
 * Yields the function that ends the subscription.
 */
export function onFocusChange(callback: (focused: boolean) => void): () => void {
  return shellListen('focus', (payload) => callback(payload === true));
}

/** Calls back when the desktop gains or loses a compositor (transparency); never in a browser. */
export function onCompositedChange(callback: (composited: boolean) => void): () => void {
  return shellListen('composited', (payload) => callback(payload !== false));
}

/**
 * Calls back with whether the desktop prefers dark: at once with the browser's guess, then with
 * what the shell reads from the desktop ("colorScheme"), or the browser's media query outside.
 * Yields the function that ends the subscription.
 */
export function onColorSchemeChange(callback: (dark: boolean) => void): () => void {
  const media = window.matchMedia('(prefers-color-scheme: dark)');
  callback(media.matches);
  if (insideShell) return shellListen('colorScheme', (payload) => callback(payload === 'dark'));
  const onMedia = (e: MediaQueryListEvent) => callback(e.matches);
  media.addEventListener('change', onMedia);
  return () => media.removeEventListener('change', onMedia);
}

/** Lets the shell's own menus and dialogs match a dark or light page. */
export function setShellDark(dark: boolean): void {
  if (insideShell) void shellCall('setDark', { dark }).catch(() => {});
}

/** Whether ostrel starts at login; false in a browser. */
export async function autostartQuery(): Promise<boolean> {
  if (!insideShell) return false;
  return (await shellCall('autostart', { action: 'query' })) === true;
}

export async function autostartSet(on: boolean): Promise<void> {
  if (!insideShell) return;
  await shellCall('autostart', { action: on ? 'enable' : 'disable' });
}

/** The running application's version text (inside the shell only). */
export async function appVersion(): Promise<string> {
  return String(await shellCall('version'));
}

/** Which platform the shell runs on; null in a browser, whose texts stay as written. */
export async function shellPlatform(): Promise<Platform | null> {
  if (!insideShell) return null;
  const p = await shellCall('platform');
  return p === 'linux' || p === 'windows' ? p : null;
}

/** A desktop notification about a command; the preview prints it to the console. */
export function notifyDesktop(title: string, body: string, commandId: string): void {
  if (!insideShell) {
    console.log(`[notify] ${title}: ${body}`);
    return;
  }
  void shellCall('notify', { title, body, commandId }).catch(() => {});
}

/** Calls back with a command's id when the user clicks its notification (never in a browser). */
export function onShowCommand(callback: (id: string) => void): () => void {
  return shellListen('show-command', (payload) => {
    if (typeof payload === 'string') callback(payload);
  });
}

export async function copyText(text: string): Promise<void> {
  if (insideShell) {
    await shellCall('copyText', { text });
    return;
  }
  await navigator.clipboard.writeText(text);
}

/**
 * Whether `url` is one the shell may open: exactly http://localhost:{port}/ or
 * http://127.0.0.1:{port}/ with a port from 1 to 65535, nothing before or after.
 */
export function isOpenableUrl(url: string): boolean {
  const m = /^http:\/\/(?:localhost|127\.0\.0\.1):([1-9][0-9]{0,4})\/$/.exec(url);
  return m !== null && Number(m[1]) <= 65535;
}

/**
 * Opens a command's page (http://localhost:{port}/ or http://127.0.0.1:{port}/) in the default
 * browser; any other address is refused here and again by the shell.
 */
export async function openUrl(url: string): Promise<void> {
  if (!isOpenableUrl(url)) throw new Error('Only http://localhost:{port}/ and http://127.0.0.1:{port}/ addresses can be opened');
  if (insideShell) {
    await shellCall('openUrl', { url });
    return;
  }
  window.open(url, '_blank', 'noopener');
}
