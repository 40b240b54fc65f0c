// How the page reaches the core: inside the desktop shell through its script message handler,
// in a plain browser through the in-page mock (loaded only when first needed).

/** A bridge call and an event subscription; the store takes one of these. */
export interface Transport {
  call(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: (payload: unknown) => void): void;
}

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface ShellWindow {
  webkit?: { messageHandlers?: { ostrel?: MessageHandler; shell?: MessageHandler } };
  __ostrelEvent?: (name: string, payload: unknown) => void;
}

const shellWindow = globalThis as unknown as ShellWindow;

/** Decided once, at load: the shell registers its "ostrel" handler before the page runs. */
export const insideShell: boolean = shellWindow.webkit?.messageHandlers?.ostrel !== undefined;

// Event listeners by name. The shell calls window.__ostrelEvent(name, payload); the function
// exists before the first subscription, and the shell holds events back until the first call.
const listeners = new Map<string, Array<(payload: unknown) => void>>();

function deliver(name: string, payload: unknown): void {
  for (const callback of listeners.get(name) ?? []) {
    try {
      callback(payload);
    } catch (e) {
      console.error(`ostrel: "${name}" listener failed`, e);
    }
  }
}

/** Adds a listener; yields the function that removes it again. */
function addListener(name: string, callback: (payload: unknown) => void): () => void {
  if (shellWindow.__ostrelEvent === undefined) shellWindow.__ostrelEvent = deliver;
  const list = listeners.get(name);
  if (list) list.push(callback);
  else listeners.set(name, [callback]);
  return () => {
    const now = listeners.get(name) ?? [];
    const at = now.indexOf(callback);
    if (at >= 0) now.splice(at, 1);
  };
}

type Mock = typeof import('../mock/mock.js');
let mockModule: Promise<Mock> | undefined;
const loadMock = (): Promise<Mock> => (mockModule ??= import('../mock/mock.js'));

/** Sends one bridge command; rejects with the core's message (an Error's message) on failure. */
export function bridgeCall(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
  const ostrel = shellWindow.webkit?.messageHandlers?.ostrel;
  if (insideShell && ostrel) {
    const message = args === undefined ? { cmd } : { cmd, args };
    return ostrel.postMessage(message);
  }
  return loadMock().then((m) => m.mockInvoke(cmd, args));
}

/** Subscribes to one core event for the life of the page; the callback gets the payload. */
export function bridgeListen(event: string, callback: (payload: unknown) => void): void {
  if (insideShell) addListener(event, callback);
  else void loadMock().then((m) => m.mockListen(event, callback));
}

/**
 * Listens to an event the shell itself sends ("focus", "composited"); never fires outside.
 * Yields the function that ends the subscription.
 */
export function shellListen(event: string, callback: (payload: unknown) => void): () => void {
  return insideShell ? addListener(event, callback) : () => {};
}

/** One window-shell service call; only meaningful inside the shell. */
export function shellCall(op: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const shell = shellWindow.webkit?.messageHandlers?.shell;
  if (!shell) return Promise.reject(new Error('The window shell is not available'));
  return shell.postMessage({ op, ...args });
}

/** The transport the store uses. */
export const bridgeTransport: Transport = { call: bridgeCall, listen: bridgeListen };

/** The text of a rejection: the core's message alone. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error !== null && typeof error === 'object' && 'message' in error) return String(error.message);
  return String(error);
}
