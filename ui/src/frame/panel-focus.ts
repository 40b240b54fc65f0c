// Where the keyboard focus goes as panels open and close: into a panel that opens on top, and
// back to what opened a panel when it closes (the card, or the button in the panel below).
import type { PanelEntry } from '../store/panel-stack.js';

/** A panel's content: it knows which of its controls takes the focus first. */
export interface FocusablePanel extends Element {
  focusFirst(): Promise<void>;
}

/** The focused element, looking into shadow roots. */
export function deepActiveElement(): Element | null {
  let element = document.activeElement;
  while (element?.shadowRoot?.activeElement) element = element.shadowRoot.activeElement;
  return element;
}

export class PanelFocus {
  /** What had the focus when each open entry was pushed, by entry key. */
  private readonly openers = new Map<number, Element>();
  private before: readonly PanelEntry[] = [];

  /** Before a render: remembers what has the focus for each entry pushed since the last one. */
  noteOpeners(entries: readonly PanelEntry[]): void {
    const known = new Set(this.before.map((e) => e.key));
    const active = deepActiveElement();
    for (const entry of entries) {
      if (!known.has(entry.key) && !this.openers.has(entry.key) && active) this.openers.set(entry.key, active);
    }
  }

  /**
   * After a render: a new top panel takes the focus; when the top one closed, its opener gets it
   * back, or, when that is gone (deleted, re-rendered), the card of the panel's command.
   */
  async settle(
    entries: readonly PanelEntry[],
    panelOf: (key: number) => FocusablePanel | null,
    cardOf: (id: string) => HTMLElement | null,
  ): Promise<void> {
    const before = this.before;
    this.before = entries;
    const oldTop = before[before.length - 1];
    const newTop = entries[entries.length - 1];
    if (oldTop?.key === newTop?.key) return;
    const openedNow = newTop !== undefined && !before.some((e) => e.key === newTop.key);
    const opener = oldTop ? this.openers.get(oldTop.key) : undefined;
    for (const key of this.openers.keys()) if (!entries.some((e) => e.key === key)) this.openers.delete(key);
    if (openedNow) {
      await panelOf(newTop.key)?.focusFirst();
      return;
    }
    if (!oldTop) return;
    if (opener instanceof HTMLElement && opener.isConnected) {
      opener.focus();
      if (deepActiveElement() === opener) return;
    }
    if (oldTop.id !== null) cardOf(oldTop.id)?.focus();
  }
}
