// The preview's mock core, created when the page first needs the bridge outside the shell.
import { MockCore } from './mock-core.js';

function localStorageOrNull(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

const core = new MockCore(localStorageOrNull());
setTimeout(() => core.openingScene(), 50);

// Browser tests and benchmarks feed the preview's output through this.
(window as { __ostrelMock?: MockCore }).__ostrelMock = core;

export function mockInvoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
  return core.invoke(cmd, args);
}

export function mockListen(event: string, callback: (payload: unknown) => void): () => void {
  return core.listen(event, callback);
}
