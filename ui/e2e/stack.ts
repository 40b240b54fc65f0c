// A stack of the group "Stack" as the core stores it, for the tests of start orders.

/** A command of the group "Stack", stored as the core would. */
export const stackDef = (id: string, name: string, more: Record<string, unknown> = {}) => ({
  id,
  name,
  command: `run ${id}`,
  cwd: '',
  shell: 'cmd',
  group: 'Stack',
  color: '#2dd4bf',
  env: '',
  notes: '',
  autoRestart: false,
  runOnStartup: false,
  inTerminal: false,
  ...more,
});

/** Postgres; the Orders API after it, ready once its port answers; Web after the API, ready at
 * the line the preview prints for a command it has no script for ("working…"). */
export const stack = () => [
  stackDef('db', 'Postgres'),
  stackDef('api', 'Orders API', { startAfter: ['db'], readyWhen: 'port:5080' }),
  stackDef('web', 'Web', { startAfter: ['api'], readyWhen: 'line:^working' }),
];
