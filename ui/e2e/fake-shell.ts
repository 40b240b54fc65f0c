// A stand-in for the desktop shell, installed before the page loads: it answers the bridge with
// a small fixed catalogue and the window services from a script the test sets, and records every
// call in window.__shell so the test can read what the page asked for.
export interface FakeShellOptions {
  platform: 'linux' | 'windows';
  version: string;
  /** Path of the menu item to choose when a menu pops up, e.g. ["Theme", "Nord"]. */
  choose?: string[];
  update?: { version: string; notes?: string } | null;
  /** The answer of the confirmation box. */
  confirm?: boolean;
  /** install_update fails with this message (else it never answers, like a restart). */
  installError?: string;
  /** get_status fails with this message. */
  loadError?: string;
  /** The answer to the start-at-login query, and the failure of a change. */
  autostart?: boolean;
  autostartError?: string;
}

/** The page's window with the fake shell installed, as tests read it. */
export type FakeShellWindow = Window & {
  __shell: { calls: Array<Record<string, unknown>>; options: FakeShellOptions };
  __ostrelEvent: (name: string, payload: unknown) => void;
};

/** Runs in the page (serialised by Playwright), so it must not use anything from outside. */
export function installFakeShell(options: FakeShellOptions): void {
  type Item = { id?: string; text?: string; items?: Item[]; separator?: boolean; checked?: boolean; enabled?: boolean };
  const record: { calls: unknown[]; menus: Item[][]; options: FakeShellOptions } = { calls: [], menus: [], options };
  (window as unknown as { __shell: typeof record }).__shell = record;
  const commands = [
    { id: 'a1', name: 'Web', command: 'npm run dev', cwd: '', shell: 'cmd', group: 'Dev', color: '#fbbf24', env: '', notes: '', autoRestart: false, runOnStartup: false, inTerminal: false },
  ];
  const find = (items: Item[], path: string[]): Item | undefined => {
    const [head, ...rest] = path;
    const item = items.find((i) => i.text === head);
    return rest.length === 0 || !item?.items ? item : find(item.items, rest);
  };
  const ostrel = {
    postMessage(message: { cmd: string; args?: unknown }) {
      record.calls.push({ bridge: message.cmd, args: message.args });
      switch (message.cmd) {
        case 'get_commands':
          return Promise.resolve(commands);
        case 'get_status':
          if (record.options.loadError) return Promise.reject(new Error(record.options.loadError));
          return Promise.resolve([{ id: 'a1', state: 'running', pid: 42, startedAt: Date.now() - 5000, endedAt: null, exitCode: null, restarts: 0, nextRestartAt: null }]);
        case 'get_logs':
          return Promise.resolve({});
        case 'watch_usage':
          return Promise.resolve(null);
        case 'check_update':
          return Promise.resolve(record.options.update ?? null);
        case 'install_update':
          return record.options.installError
            ? Promise.reject(new Error(record.options.installError))
            : new Promise(() => {});
        default:
          return Promise.reject(new Error(`No such command: ${message.cmd}`));
      }
    },
  };
  const shell = {
    postMessage(message: { op: string; items?: Item[] }) {
      const { op, items: _items, ...args } = message;
      record.calls.push({ shell: op, ...args });
      switch (message.op) {
        case 'version':
          return Promise.resolve(record.options.version);
        case 'platform':
          return Promise.resolve(record.options.platform);
        case 'autostart':
          if ((args as { action?: string }).action === 'query') return Promise.resolve(record.options.autostart ?? false);
          return record.options.autostartError
            ? Promise.reject(new Error(record.options.autostartError))
            : Promise.resolve(null);
        case 'confirm':
          return Promise.resolve(record.options.confirm ?? false);
        case 'popupMenu': {
          record.menus.push(message.items ?? []);
          const chosen = record.options.choose ? find(message.items ?? [], record.options.choose) : undefined;
          return Promise.resolve(chosen?.id ?? null);
        }
        default:
          return Promise.resolve(null);
      }
    },
  };
  (window as unknown as { webkit: unknown }).webkit = { messageHandlers: { ostrel, shell } };
}
