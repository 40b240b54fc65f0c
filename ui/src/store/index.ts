// The page's one store, wired to the bridge (the desktop shell, or the preview mock).
import { appVersion, notifyDesktop } from '../bridge/shell.js';
import { bridgeTransport, insideShell } from '../bridge/transport.js';
import { UiStore } from './store.js';

export { UiStore, LOG_CAP, UPDATE_INTERVAL } from './store.js';
export * from '../base/records.js';
export type { ReadonlySignal, Toast, UpdateOffer } from './store.js';

export const store = new UiStore({ transport: bridgeTransport, insideShell, appVersion, notify: notifyDesktop });
