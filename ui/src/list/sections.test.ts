import { describe, expect, it } from 'vitest';
import { applyDrop, buildSections, headingCount, matchesWords, searchWords, stackIsComingUp, type ListedDef } from './sections';
import { defaultStatus, type CommandStatus } from '../base/records';
import { COLLAPSED_KEY, readCollapsed, toggleCollapsed } from './collapsed';

const def = (id: string, group = '', more: Partial<ListedDef> = {}): ListedDef => ({
  id,
  name: id,
  command: `run ${id}`,
  group,
  notes: '',
  ...more,
});
const none = () => false;
const names = (sections: { name: string; items: ListedDef[] }[]) =>
  sections.map((s) => `${s.name}:${s.items.map((d) => d.id).join(',')}`);

describe('search', () => {
  const tunnel = def('t', 'Tunnels', { name: 'dev tunnel', command: 'ssh -L 80:x:80 host', notes: 'Bastion in Frankfurt' });

  it('splits the lower-cased query at white space', () => {
    expect(searchWords('  Tun \t dev\n')).toEqual(['tun', 'dev']);
    expect(searchWords('   ')).toEqual([]);
  });

  it.each([
    ['tun dev', true],
    ['Tun', true],
    ['frankfurt', true],
    ['tunnels ssh', true],
    ['dev tunnel host', true],
    ['tunnel nope', false],
    ['tunnelssh', false],
    ['', true],
  ])('"%s" matches: %s', (query, expected) => {
    expect(matchesWords(tunnel, searchWords(query))).toBe(expected);
  });
});

describe('buildSections', () => {
  it('puts the ungrouped section first, then groups in locale order, each in catalogue order', () => {
    const commands = [def('a', 'Tools'), def('b'), def('c', 'Apps'), def('d', 'Tools'), def('e', ' Apps ')];
    expect(names(buildSections(commands, '', none))).toEqual([':b', 'Apps:c,e', 'Tools:a,d']);
  });

  it('keeps groups that differ in case apart and joins those that differ in surrounding spaces', () => {
    const commands = [def('a', 'dev'), def('b', 'Dev'), def('c', ' Dev')];
    const sections = buildSections(commands, '', none);
    expect(sections.map((s) => s.name).sort()).toEqual(['Dev', 'dev']);
    expect(sections.find((s) => s.name === 'Dev')!.items.map((d) => d.id)).toEqual(['b', 'c']);
  });

  it('counts active commands per section', () => {
    const commands = ['r', 's1', 'x', 's2', 's3'].map((id) => def(id, 'Dev'));
    const active = new Set(['r', 'x']);
    const [section] = buildSections(commands, '', (id) => active.has(id));
    expect([section!.running, section!.items.length]).toEqual([2, 5]);
  });

  it('leaves out sections without matches', () => {
    const commands = [def('a', 'Tools', { notes: 'needle' }), def('b'), def('c', 'Apps')];
    expect(names(buildSections(commands, 'NEEDLE', none))).toEqual(['Tools:a']);
    expect(buildSections(commands, 'nothing', none)).toEqual([]);
  });
});

describe('applyDrop', () => {
  const abcd = [def('A', 'Tools'), def('B'), def('C', 'Apps'), def('D', 'Tools')];
  const sections = () => buildSections(abcd, '', none);

  it('shows B, Apps with C, Tools with A and D; dragging D above A stores B, C, D, A', () => {
    expect(names(sections())).toEqual([':B', 'Apps:C', 'Tools:A,D']);
    const result = applyDrop(sections(), { id: 'D', from: 'Tools', to: 'Tools', oldIndex: 1, newIndex: 0 })!;
    expect(result.commands.map((d) => d.id)).toEqual(['B', 'C', 'D', 'A']);
    expect(result.groupChanged).toBe(false);
    expect(result.moved.group).toBe('Tools');
  });

  it('does nothing when a card is dropped back at its place', () => {
    expect(applyDrop(sections(), { id: 'A', from: 'Tools', to: 'Tools', oldIndex: 0, newIndex: 0 })).toBeNull();
  });

  it('moves a card into another group and changes its group', () => {
    const result = applyDrop(sections(), { id: 'A', from: 'Tools', to: 'Apps', oldIndex: 0, newIndex: 1 })!;
    expect(result.commands.map((d) => `${d.id}:${d.group}`)).toEqual(['B:', 'C:Apps', 'A:Apps', 'D:Tools']);
    expect(result.groupChanged).toBe(true);
    expect(result.moved).toEqual({ ...abcd[0], group: 'Apps' });
  });

  it('clears the group of a card moved into the section without a group', () => {
    const result = applyDrop(sections(), { id: 'C', from: 'Apps', to: '', oldIndex: 0, newIndex: 0 })!;
    expect(result.commands.map((d) => `${d.id}:${d.group}`)).toEqual(['C:', 'B:', 'A:Tools', 'D:Tools']);
    expect(result.moved.group).toBe('');
  });

  it('stores the trimmed target name as the moved group', () => {
    const commands = [def('a', ' Dev '), def('b', 'Ops')];
    const result = applyDrop(buildSections(commands, '', none), {
      id: 'b',
      from: 'Ops',
      to: 'Dev',
      oldIndex: 0,
      newIndex: 1,
    })!;
    expect(result.moved.group).toBe('Dev');
    expect(result.commands[0]!.group).toBe(' Dev ');
  });

  it('refuses a move that does not fit the sections', () => {
    expect(applyDrop(sections(), { id: 'A', from: 'Tools', to: 'Nope', oldIndex: 0, newIndex: 0 })).toBeNull();
    expect(applyDrop(sections(), { id: 'A', from: 'Tools', to: 'Tools', oldIndex: 1, newIndex: 0 })).toBeNull();
  });
});

describe('collapsed groups', () => {
  const memory = (initial: string | null) => {
    const data = new Map<string, string>();
    if (initial !== null) data.set(COLLAPSED_KEY, initial);
    return {
      data,
      getItem: (key: string) => data.get(key) ?? null,
      setItem: (key: string, value: string) => void data.set(key, value),
    };
  };

  it.each([
    ['missing', null, []],
    ['not JSON', '{oops', []],
    ['not an array', '{"a":1}', []],
    ['an array with other values', '["Dev", 3, null, "Ops"]', ['Dev', 'Ops']],
  ])('reads a %s value', (_name, stored, expected) => {
    expect([...readCollapsed(memory(stored))]).toEqual(expected);
  });

  it('writes the whole set in the order names were added', () => {
    const storage = memory(null);
    let set = toggleCollapsed(new Set(), 'Ops', storage);
    set = toggleCollapsed(set, 'Dev', storage);
    expect(storage.data.get(COLLAPSED_KEY)).toBe('["Ops","Dev"]');
    expect([...toggleCollapsed(set, 'Ops', storage)]).toEqual(['Dev']);
    expect(storage.data.get(COLLAPSED_KEY)).toBe('["Dev"]');
    expect([...readCollapsed(storage)]).toEqual(['Dev']);
  });

  it('keeps the change when the write fails', () => {
    const failing = {
      getItem: () => null,
      setItem: () => {
        throw new Error('quota');
      },
    };
    expect([...toggleCollapsed(new Set(['a']), 'b', failing)]).toEqual(['a', 'b']);
  });
});

describe('headingCount', () => {
  const st = (state: CommandStatus['state'], ready?: boolean): CommandStatus => ({ ...defaultStatus('x'), state, ready });
  it.each<[string, CommandStatus[], number, boolean, string, boolean]>([
    ['idle group', [st('idle'), st('stopped')], 0, false, '2', false],
    ['some active', [st('running', true), st('restarting'), st('idle')], 2, false, '2/3', true],
    ['starting: one ready, one not yet, one waiting', [st('running', true), st('running', false), st('waiting')], 3, true, '1/3 ready', true],
    ['starting: a run of a core that reports no readiness counts as ready', [st('running'), st('waiting')], 2, true, '1/2 ready', true],
    ['starting: a failed member is not ready', [st('running', true), st('failed'), st('running', true)], 2, true, '2/3 ready', true],
  ])('%s', (_name, statuses, active, starting, text, on) => {
    expect(headingCount(statuses, active, starting)).toEqual({ text, on });
  });
});

describe('stackIsComingUp', () => {
  const st = (state: CommandStatus['state'], ready?: boolean): CommandStatus => ({ ...defaultStatus('x'), state, ready });
  const stack = [{}, { startAfter: ['a'] }];
  it.each<[string, { startAfter?: string[] }[], CommandStatus[], boolean]>([
    ['a stack with a member waiting', stack, [st('running', true), st('waiting')], true],
    ['a stack whose last member is not ready yet', stack, [st('running', true), st('running', false)], true],
    ['a stack that is up', stack, [st('running', true), st('running', true)], false],
    ['a stack at rest', stack, [st('idle'), st('stopped')], false],
    ['a plain group whose member is not ready yet', [{}, { startAfter: [] }], [st('running', false), st('idle')], false],
  ])('%s', (_name, members, statuses, expected) => {
    expect(stackIsComingUp(members, statuses)).toBe(expected);
  });
});
