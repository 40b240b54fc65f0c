// The preview's demo commands and the output each one prints.
import { newCommandDef, type CommandDef, type ListeningPort, type ScanResult } from '../base/records.js';

export const DEMO_IDS = {
  tunnel: '3f6c2a10-8d4b-4e1f-9a27-5c0b7e9d1a01',
  portForward: '7a1e9c44-2b6d-4f80-8c13-6e5d4b3a2f02',
  devServer: 'b52d7e08-41c9-4a6e-b7f3-9d2c1e0a8b03',
  api: 'c9e4f1a2-6d3b-4b57-a0e8-1f7c6d5b4a04',
  prune: 'e0b8a3d6-5f2c-4d19-8e64-2a9b7c3d1e05',
} as const;

function def(fields: Partial<CommandDef> & Pick<CommandDef, 'id' | 'name' | 'command'>): CommandDef {
  return { ...newCommandDef(), ...fields };
}

export function demoCommands(): CommandDef[] {
  return [
    def({
      id: DEMO_IDS.tunnel,
      name: 'Edge reverse tunnel',
      command:
        'C:\\Windows\\System32\\OpenSSH\\ssh.exe -N -i C:\\Users\\dev\\.ssh\\id_ed25519 ' +
        '-o ServerAliveInterval=30 -o ServerAliveCountMax=3 -o ExitOnForwardFailure=yes ' +
        '-R 8443:localhost:443 deploy@edge.example.net',
      group: 'Tunnels',
      color: '#2dd4bf',
      notes: 'Exposes the local HTTPS server on edge.example.net:8443.',
      autoRestart: true,
      runOnStartup: true,
    }),
    def({
      id: DEMO_IDS.portForward,
      name: 'Postgres port-forward',
      command: 'kubectl port-forward -n data svc/postgres 5432:5432',
      group: 'Tunnels',
      color: '#818cf8',
      autoRestart: true,
    }),
    def({
      id: DEMO_IDS.devServer,
      name: 'Web dev server',
      command: 'npm run dev',
      cwd: 'C:\\Users\\dev\\src\\storefront',
      group: 'Dev',
      color: '#fbbf24',
    }),
    def({
      id: DEMO_IDS.api,
      name: 'Orders API',
      command: 'dotnet watch run --project src/Orders.Api',
      cwd: 'C:\\Users\\dev\\src\\orders',
      shell: 'powershell',
      group: 'Dev',
      color: '#c084fc',
      env: 'ASPNETCORE_ENVIRONMENT=Development',
    }),
    def({
      id: DEMO_IDS.prune,
      name: 'Docker prune',
      command: 'docker system prune -f',
      color: '#38bdf8',
    }),
  ];
}

const ESC = '\x1b';

/** Output scripts, printed line by line and then cycled. */
export const DEMO_SCRIPTS: Readonly<Record<string, readonly string[]>> = {
  [DEMO_IDS.tunnel]: [
    'Authenticated to edge.example.net ([203.0.113.24]:22) using "publickey".',
    'remote forward success for: listen 8443, connect localhost:443',
    'debug1: client_input_global_request: rtype keepalive@openssh.com want_reply 1',
    'Connection to localhost:443 from 198.51.100.7 port 53214',
  ],
  [DEMO_IDS.portForward]: [
    'Forwarding from 127.0.0.1:5432 -> 5432',
    'Forwarding from [::1]:5432 -> 5432',
    'Handling connection for 5432',
  ],
  [DEMO_IDS.devServer]: [
    `${ESC}[1m${ESC}[32m  VITE v6.2.0${ESC}[39m${ESC}[22m  ready in ${ESC}[1m412${ESC}[22m ms`,
    `  ${ESC}[32m➜${ESC}[39m  ${ESC}[1mLocal${ESC}[22m:   ${ESC}[36mhttp://localhost:5173/${ESC}[39m`,
    `  ${ESC}[32m➜${ESC}[39m  ${ESC}[1mNetwork${ESC}[22m: use ${ESC}[1m--host${ESC}[22m to expose`,
    `${ESC}[2m10:42:07${ESC}[22m ${ESC}[36m[vite]${ESC}[39m ${ESC}[33mhmr update${ESC}[39m ${ESC}[2m/src/App.tsx${ESC}[22m`,
    `${ESC}[2m10:42:15${ESC}[22m ${ESC}[36m[vite]${ESC}[39m ${ESC}[32mpage reload${ESC}[39m ${ESC}[2msrc/main.tsx${ESC}[22m`,
  ],
  [DEMO_IDS.api]: [
    'dotnet watch 🔥 Hot reload enabled.',
    'info: Microsoft.Hosting.Lifetime[14] Now listening on: http://localhost:5080',
    'info: Microsoft.Hosting.Lifetime[0] Application started. Press Ctrl+C to shut down.',
    'warn: Orders.Api.Startup[0] Using the development certificate',
    'info: Orders.Api.Controllers.OrdersController[0] GET /orders 200 in 12 ms',
  ],
};

/** What the one-shot prune prints before it exits. */
export const PRUNE_OUTPUT: readonly string[] = [
  'Deleted Containers:',
  '4f1c7b2e9a0d',
  'Total reclaimed space: 1.284GB',
];

/** What a demo command's tree uses while it runs: CPU between two figures, memory near one. */
export interface DemoUsage {
  cpu: readonly [number, number];
  memoryMb: number;
  processes: number;
  ports: readonly ListeningPort[];
}

/** The usage of the demo commands; any other running command uses little. */
export const DEMO_USAGE: Readonly<Record<string, DemoUsage>> = {
  [DEMO_IDS.tunnel]: { cpu: [0.1, 0.6], memoryMb: 9, processes: 1, ports: [] },
  [DEMO_IDS.portForward]: {
    cpu: [0.2, 1.5],
    memoryMb: 38,
    processes: 1,
    ports: [
      { proto: 'tcp', address: '127.0.0.1', port: 5432 },
      { proto: 'tcp', address: '::1', port: 5432 },
    ],
  },
  [DEMO_IDS.devServer]: {
    cpu: [1.5, 8.5],
    memoryMb: 148,
    processes: 4,
    ports: [
      { proto: 'tcp', address: '::1', port: 5173 },
      { proto: 'udp', address: '0.0.0.0', port: 24678 },
    ],
  },
  [DEMO_IDS.api]: {
    cpu: [0.5, 12],
    memoryMb: 212,
    processes: 3,
    ports: [{ proto: 'tcp', address: '127.0.0.1', port: 5080 }],
  },
};

export const OTHER_USAGE: DemoUsage = { cpu: [0, 2], memoryMb: 24, processes: 1, ports: [] };

/** What the preview's folder scan finds: a small web project, whichever folder is chosen. */
export function mockFolderScan(path: string): ScanResult {
  const cwd = path || 'C:\\src\\shop';
  const group = cwd.split(/[\\/]/).filter(Boolean).pop() ?? 'shop';
  const found = (name: string, command: string, source: string) => ({
    name,
    command,
    cwd,
    group,
    source,
    autoRestart: false,
    restartOnResume: false,
  });
  return {
    commands: [
      found('dev', 'pnpm run dev', 'package.json'),
      found('test', 'pnpm run test', 'package.json'),
      found('db', 'docker compose up db', 'compose.yaml'),
    ],
    problems: ['Procfile: expected `name: command` at line 3'],
  };
}

/** What the preview's ssh scan finds: one tunnel. */
export function mockSshScan(): ScanResult {
  return {
    commands: [
      {
        name: 'prod-db',
        command: 'ssh -N prod-db',
        cwd: '',
        group: 'Tunnels',
        source: '~/.ssh/config',
        autoRestart: true,
        restartOnResume: true,
      },
    ],
    problems: [],
  };
}
