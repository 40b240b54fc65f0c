// The panels that slide over the list: command detail, command editor and the import panel,
// bottom first.
// Views change the stack only through these operations (and removeId after a delete).
import { signal } from '@lit-labs/signals';

export interface PanelDraft {
  command?: string;
  name?: string;
}

export interface PanelEntry {
  kind: 'detail' | 'edit' | 'import';
  /** The command's id; null for an editor that creates a new command, and for the import panel. */
  id: string | null;
  /** Start values for a new command. */
  draft?: PanelDraft;
  /** Identifies the entry for rendering and animation. */
  key: number;
}

export class PanelStack {
  readonly entries = signal<readonly PanelEntry[]>([]);
  /**
   * The open editor's Escape handler; the editor sets it while open (it may ask before closing)
   * and clears it when it goes away.
   */
  editorEscape: (() => void) | null = null;
  private nextKey = 0;

  openDetail(id: string): void {
    this.push({ kind: 'detail', id, key: this.nextKey++ });
  }

  openEditor(id: string | null, draft?: PanelDraft): void {
    const entry: PanelEntry = { kind: 'edit', id, key: this.nextKey++ };
    if (draft) entry.draft = draft;
    this.push(entry);
  }

  openImport(): void {
    this.push({ kind: 'import', id: null, key: this.nextKey++ });
  }

  back(): void {
    this.entries.set(this.entries.get().slice(0, -1));
  }

  reset(): void {
    this.editorEscape = null;
    this.entries.set([]);
  }

  top(): PanelEntry | undefined {
    const list = this.entries.get();
    return list[list.length - 1];
  }

  /** Removes every entry of a deleted command. */
  removeId(id: string): void {
    this.entries.set(this.entries.get().filter((e) => e.id !== id));
  }

  /** Escape: false when nothing is open; else closes (or asks the editor to close) the top entry. */
  escape(): boolean {
    const top = this.top();
    if (!top) return false;
    if (top.kind === 'edit' && this.editorEscape) this.editorEscape();
    else this.back();
    return true;
  }

  private push(entry: PanelEntry): void {
    this.entries.set([...this.entries.get(), entry]);
  }
}

/** The page's one panel stack. */
export const panels = new PanelStack();
