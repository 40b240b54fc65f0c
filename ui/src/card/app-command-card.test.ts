import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultStatus, newCommandDef, store, type CommandStatus, type RunState } from '../store/index.js';
import { AppCommandCard, runTitle } from './app-command-card.js';

async function mount(state: RunState, more: Partial<CommandStatus> = {}) {
  const card = document.createElement('app-command-card') as AppCommandCard;
  card.def = { ...newCommandDef(), id: 'a', name: '<b>API</b>', command: 'dotnet watch run', color: '' };
  card.info = { ...defaultStatus('a'), state, ...more };
  const events: string[] = [];
  for (const name of ['open', 'toggle', 'menu']) card.addEventListener(name, () => events.push(name));
  document.body.append(card);
  await card.updateComplete;
  await card.shadowRoot!.querySelector('app-card-meta')!.updateComplete;
  const button = card.shadowRoot!.querySelector<HTMLButtonElement>('button.run')!;
  return { card, button, events };
}

const key = (target: EventTarget, k: string) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, composed: true, cancelable: true }));

afterEach(() => document.body.replaceChildren());

describe('app-command-card', () => {
  it.each([
    ['idle', 'Run'],
    ['running', 'Stop'],
    ['restarting', 'Cancel restart'],
    ['waiting', 'Cancel start'],
    ['stopping', 'Stopping…'],
    ['failed', 'Run'],
  ] as const)('titles the run button of a %s command "%s"', (state, title) => {
    expect(runTitle(state)).toBe(title);
  });

  it('reports Enter as open, Space as toggle (without scrolling) and a right-click as menu', async () => {
    const { card, events } = await mount('idle');
    key(card, 'Enter');
    const space = new KeyboardEvent('keydown', { key: ' ', bubbles: true, cancelable: true });
    card.dispatchEvent(space);
    expect(space.defaultPrevented).toBe(true);
    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    card.dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(true);
    card.click();
    expect(events).toEqual(['open', 'toggle', 'menu', 'open']);
  });

  it('lets the run button toggle only: its click and keys do not reach the card', async () => {
    const { button, events } = await mount('running');
    button.click();
    key(button, 'Enter');
    key(button, ' ');
    expect(events).toEqual(['toggle']);
  });

  it('disables the button of a stopping command, while Space on the card still toggles', async () => {
    const { card, button, events } = await mount('stopping');
    expect(button.disabled).toBe(true);
    expect(button.title).toBe('Stopping…');
    expect(button.querySelector('.spinner')).not.toBeNull();
    expect(card.getAttribute('state')).toBe('stopping');
    key(card, ' ');
    expect(events).toEqual(['toggle']);
  });

  it('shows the stop icon while restarting and the play icon otherwise', async () => {
    const restarting = await mount('restarting', { nextRestartAt: Date.now() + 8000 });
    expect(restarting.button.querySelector('app-icon')!.getAttribute('name')).toBe('stop');
    const exited = await mount('exited');
    expect(exited.button.querySelector('app-icon')!.getAttribute('name')).toBe('play');
  });

  it('says by name what a waiting command waits for, with the stop button to cancel it', async () => {
    store.commands.set([{ ...newCommandDef(), id: 'db', name: 'Postgres' }]);
    const { card, button } = await mount('waiting', { waitingFor: ['db', 'gone'] });
    expect(card.shadowRoot!.querySelector('.meta')!.textContent).toBe('waiting for Postgres, gone');
    expect(card.getAttribute('aria-label')).toBe('<b>API</b>, Waiting for Postgres, gone');
    expect(card.getAttribute('state')).toBe('waiting');
    expect(button.querySelector('app-icon')!.getAttribute('name')).toBe('stop');
    expect(button.classList.contains('active')).toBe(true);
    store.commands.set([]);
  });

  it('follows the clock and the ports in its meta text and description without rendering again', async () => {
    const startedAt = Date.now() - 187_000;
    store.now.set(startedAt + 187_000);
    const { card } = await mount('running', { startedAt, pid: 7 });
    const meta = () => card.shadowRoot!.querySelector('.meta')?.textContent;
    const settled = async () => {
      await card.updateComplete;
      await card.shadowRoot!.querySelector('app-card-meta')!.updateComplete;
    };
    expect(meta()).toBe('3m 07s');
    expect(card.getAttribute('aria-description')).toBe('3m 07s, dotnet watch run');
    const render = vi.spyOn(card, 'render');
    store.now.set(startedAt + 188_400);
    await settled();
    expect(meta()).toBe('3m 08s');
    expect(card.getAttribute('aria-description')).toBe('3m 08s, dotnet watch run');
    store.status.set({ a: card.info! });
    store.usage.set({
      a: { id: 'a', cpu: 0, memory: 0, processes: 1, ports: [{ proto: 'tcp', address: '127.0.0.1', port: 5173 }] },
    });
    await settled();
    expect(meta()).toBe(':5173 · 3m 08s');
    expect(render).not.toHaveBeenCalled();
    // A new status is the card's own input: it renders, and the clocked texts follow it.
    card.info = { ...defaultStatus('a'), state: 'stopped', endedAt: startedAt + 188_400 };
    store.status.set({ a: card.info });
    await settled();
    expect(render).toHaveBeenCalled();
    expect(meta()).toBe('stopped · just now');
    expect(card.getAttribute('aria-description')).toBe('stopped · just now, dotnet watch run');
    card.def = { ...card.def!, command: 'npm run dev' };
    await settled();
    expect(card.getAttribute('aria-description')).toBe('stopped · just now, npm run dev');
    store.usage.set({});
    store.status.set({});
  });

  it('renders the name as text and tints an uncoloured command with the accent', async () => {
    const { card } = await mount('idle');
    const name = card.shadowRoot!.querySelector('.name')!;
    expect(name.textContent).toBe('<b>API</b>');
    expect(name.querySelector('b')).toBeNull();
    expect(card.shadowRoot!.querySelector<HTMLElement>('.tint')!.style.getPropertyValue('--c')).toBe('var(--accent)');
    // No icon for dotnet: initials instead ("<b>API</b>" splits at "/"; only "b>" starts with a letter).
    expect(card.shadowRoot!.querySelector('.initials')!.textContent).toBe('B');
  });
});
