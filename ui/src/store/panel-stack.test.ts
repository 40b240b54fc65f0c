import { describe, expect, it, vi } from 'vitest';
import { PanelStack } from './panel-stack.js';

describe('PanelStack', () => {
  it('escape does nothing on an empty stack', () => {
    const stack = new PanelStack();
    expect(stack.escape()).toBe(false);
    expect(stack.entries.get()).toEqual([]);
  });

  it('escape closes the top entry, or hands it to the open editor', () => {
    const stack = new PanelStack();
    stack.openDetail('a');
    stack.openEditor(null, { command: 'ls', name: 'ls' });
    const ask = vi.fn();
    stack.editorEscape = ask;
    expect(stack.escape()).toBe(true);
    expect(ask).toHaveBeenCalledOnce();
    expect(stack.entries.get().map((e) => e.kind)).toEqual(['detail', 'edit']);
    stack.editorEscape = null;
    expect(stack.escape()).toBe(true);
    expect(stack.top()?.kind).toBe('detail');
  });

  it('keys count up for every push and removeId drops every entry of an id', () => {
    const stack = new PanelStack();
    stack.openDetail('a');
    stack.openEditor('a');
    stack.openDetail('b');
    expect(stack.entries.get().map((e) => e.key)).toEqual([0, 1, 2]);
    stack.removeId('a');
    expect(stack.entries.get().map((e) => e.id)).toEqual(['b']);
    stack.reset();
    stack.openDetail('c');
    expect(stack.top()?.key).toBe(3);
  });
});
