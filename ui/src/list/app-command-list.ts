import { LitElement, html, nothing, type PropertyValues } from 'lit';
import { SignalWatcher } from '@lit-labs/signals';
import { repeat } from 'lit/directives/repeat.js';
import { isActive, store, type CommandDef } from '../store/index.js';
import { panels } from '../store/panel-stack.js';
import { CommandActions } from '../card/command-actions.js';
import { popupMenu } from '../bridge/shell.js';
import { buildSections, headingCount, stackIsComingUp, type DragMove, type Section } from './sections.js';
import { commitDrop } from './commit-drop.js';
import { readCollapsed, toggleCollapsed } from './collapsed.js';
import { styleProps } from '../base/style-props.js';
import '../card/app-command-card.js';
import '../theme/app-icon.js';
import { listStyles } from './app-command-list.styles.js';

/** Pointer travel before a press becomes a drag, so that a click still opens the card. */
const DRAG_THRESHOLD = 5;
/** How close to the scroll area's edge the pointer must be to scroll it while dragging. */
const AUTOSCROLL_EDGE = 36;
const SLIDE_MS = 220;
const SLIDE_EASE = 'cubic-bezier(.16, 1, .3, 1)';

interface PendingPress {
  pointerId: number;
  id: string;
  group: string;
  index: number;
  startX: number;
  startY: number;
  card: HTMLElement;
}

interface Drag {
  pointerId: number;
  def: CommandDef;
  from: string;
  oldIndex: number;
  to: string;
  index: number;
  /** Pointer offset from the card's top edge. */
  grabY: number;
  height: number;
  width: number;
  left: number;
  /** The floating card's top, relative to the list. */
  top: number;
  clientY: number;
}

/**
 * The command list: cards in sections by group, filtered by the search text, with collapsible
 * headings and reordering by drag and drop within and across open groups.
 *
 * @property query - the search text from the frame
 */
export class AppCommandList extends SignalWatcher(LitElement) {
  static override properties = {
    query: { type: String },
    collapsed: { state: true },
    drag: { state: true },
  };
  declare query: string;
  declare collapsed: Set<string>;
  declare drag: Drag | null;

  private pending: PendingPress | null = null;
  private frame = 0;
  private suppressClick = false;
  private scroller: HTMLElement | null = null;

  static override styles = listStyles;

  constructor() {
    super();
    this.query = '';
    this.collapsed = readCollapsed();
    this.drag = null;
    this.addEventListener('pointerdown', this.handlePointerDown);
    this.addEventListener('click', this.handleClickCapture, true);
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    this.endPress();
    this.stopDrag();
  }

  /** True when the section shows collapsed: only while nothing is typed in the search. */
  isCollapsed(name: string): boolean {
    return this.query === '' && name !== '' && this.collapsed.has(name);
  }

  toggleGroup(name: string): void {
    this.collapsed = toggleCollapsed(this.collapsed, name);
  }

  private sections(query: string): Section<CommandDef>[] {
    return buildSections(store.commands.get(), query, (id) => isActive(store.info(id).state));
  }

  override render() {
    const loaded = store.loaded.get();
    const commands = store.commands.get();
    if (loaded && commands.length === 0) return this.renderEmpty();
    const sections = this.sections(this.query);
    if (sections.length === 0 && this.query !== '') {
      return html`<div class="empty small"><p class="empty-text">Nothing matches “${this.query}”</p></div>`;
    }
    const drag = this.drag;
    return html`<div class="root">
      ${repeat(
        sections,
        (section) => section.name,
        (section) => this.renderSection(section, drag),
      )}
      ${drag
        ? html`<app-command-card
            class="floating"
            style=${styleProps({ top: `${drag.top}px`, left: `${drag.left}px`, width: `${drag.width}px` })}
            .def=${drag.def}
            .info=${store.info(drag.def.id)}
          ></app-command-card>`
        : nothing}
    </div>`;
  }

  private renderEmpty() {
    return html`<div class="empty">
      <div class="mark"><app-icon name="terminal" size="26" stroke="2.2"></app-icon></div>
      <div class="empty-title">No commands yet</div>
      <p class="empty-text">
        Copy a command anywhere, come back and press <kbd>Ctrl</kbd>+<kbd>V</kbd> — or add one by hand.
      </p>
      <button class="primary" @click=${() => panels.openEditor(null)}>
        <app-icon name="plus" size="14"></app-icon>Add command
      </button>
    </div>`;
  }

  /** The group heading's menu: start, stop or restart the whole group. */
  private groupMenu(event: Event, group: string): void {
    event.preventDefault();
    void popupMenu([
      { text: 'Start group', action: () => void store.startGroup(group) },
      { text: 'Stop group', action: () => void store.stopGroup(group) },
      { text: 'Restart group', action: () => void store.restartGroup(group) },
    ]);
  }

  private renderSection(section: Section<CommandDef>, drag: Drag | null) {
    const collapsed = this.isCollapsed(section.name);
    const statuses = section.items.map((def) => store.info(def.id));
    const count = headingCount(
      statuses,
      section.running,
      store.startingGroups.get().has(section.name) || stackIsComingUp(section.items, statuses),
    );
    const heading = section.name
      ? html`<button
          class="heading"
          aria-expanded=${collapsed ? 'false' : 'true'}
          title="Right-click for the group's actions"
          @click=${() => this.toggleGroup(section.name)}
          @contextmenu=${(e: Event) => this.groupMenu(e, section.name)}
        >
          <span class="chevron"><app-icon name="chevron" size="11" stroke="2.6"></app-icon></span>
          <span class="group">${section.name}</span>
          <span class="rule"></span>
          <span class="count ${count.on ? 'on' : ''}">${count.text}</span>
        </button>`
      : nothing;
    if (collapsed) return html`<section data-group=${section.name}>${heading}</section>`;
    let items: (CommandDef | null)[] = section.items;
    if (drag) {
      items = items.filter((def) => def!.id !== drag.def.id);
      if (drag.to === section.name) items.splice(drag.index, 0, null);
    }
    return html`<section data-group=${section.name}>
      ${heading}
      <div class="cards" data-group=${section.name}>
        ${repeat(
          items,
          (def) => def?.id ?? '\u0000slot',
          (def) =>
            def
              ? html`<app-command-card
                  data-id=${def.id}
                  .def=${def}
                  .info=${store.info(def.id)}
                  @open=${() => panels.openDetail(def.id)}
                  @toggle=${() => void store.toggle(def.id)}
                  @menu=${() => void CommandActions.menu(def.id, true)}
                  @move=${(e: CustomEvent<number>) => void this.moveByKey(section, def.id, e.detail)}
                ></app-command-card>`
              : html`<div class="slot" data-slot></div>`,
        )}
      </div>
    </section>`;
  }

  /**
   * Alt+Up and Alt+Down: the focused card moves one place within its group, stored as a drag
   * would be, and keeps the focus. Not while searching (the order shown is then not the group's).
   */
  private async moveByKey(section: Section<CommandDef>, id: string, step: number): Promise<void> {
    if (this.query !== '' || this.drag) return;
    const oldIndex = section.items.findIndex((def) => def.id === id);
    const newIndex = oldIndex + step;
    if (oldIndex < 0 || newIndex < 0 || newIndex >= section.items.length) return;
    const done = commitDrop({ id, from: section.name, to: section.name, oldIndex, newIndex });
    await this.updateComplete;
    this.renderRoot.querySelector<HTMLElement>(`app-command-card[data-id="${CSS.escape(id)}"]`)?.focus();
    await done;
  }

  // ---- Dragging -------------------------------------------------------------------------------

  private handlePointerDown = (event: PointerEvent) => {
    if (event.button !== 0 || this.query !== '' || this.drag || this.pending) return;
    const path = event.composedPath();
    if (path.some((node) => node instanceof HTMLButtonElement)) return;
    const card = path.find(
      (node): node is HTMLElement => node instanceof HTMLElement && node.localName === 'app-command-card',
    );
    const id = card?.dataset['id'];
    const column = card?.parentElement;
    if (!card || !id || !column) return;
    const index = [...column.querySelectorAll(':scope > app-command-card')].indexOf(card);
    this.pending = {
      pointerId: event.pointerId,
      id,
      group: column.dataset['group'] ?? '',
      index,
      startX: event.clientX,
      startY: event.clientY,
      card,
    };
    window.addEventListener('pointermove', this.handlePendingMove);
    window.addEventListener('pointerup', this.endPress);
    window.addEventListener('pointercancel', this.endPress);
  };

  private handlePendingMove = (event: PointerEvent) => {
    const press = this.pending;
    if (!press || event.pointerId !== press.pointerId) return;
    if (Math.hypot(event.clientX - press.startX, event.clientY - press.startY) < DRAG_THRESHOLD) return;
    this.endPress();
    this.startDrag(press, event);
  };

  private endPress = () => {
    this.pending = null;
    window.removeEventListener('pointermove', this.handlePendingMove);
    window.removeEventListener('pointerup', this.endPress);
    window.removeEventListener('pointercancel', this.endPress);
  };

  private startDrag(press: PendingPress, event: PointerEvent) {
    const def = store.byId(press.id);
    const root = this.root();
    if (!def || !root || this.query !== '') return;
    const rootBox = root.getBoundingClientRect();
    const box = press.card.getBoundingClientRect();
    this.scroller = scrollParent(this);
    this.flip(() => {
      this.drag = {
        pointerId: event.pointerId,
        def,
        from: press.group,
        oldIndex: press.index,
        to: press.group,
        index: press.index,
        grabY: press.startY - box.top,
        height: box.height,
        width: box.width,
        left: box.left - rootBox.left,
        top: event.clientY - (press.startY - box.top) - rootBox.top,
        clientY: event.clientY,
      };
    });
    this.setPointerCapture(event.pointerId);
    this.addEventListener('pointermove', this.handleDragMove);
    this.addEventListener('pointerup', this.handleDrop);
    this.addEventListener('pointercancel', this.handleCancel);
    this.addEventListener('lostpointercapture', this.handleCancel);
    this.frame = requestAnimationFrame(this.tick);
  }

  private handleDragMove = (event: PointerEvent) => {
    if (this.drag && event.pointerId === this.drag.pointerId) this.drag.clientY = event.clientY;
  };

  /** Once per frame while dragging: scroll near the edges, move the card, move the slot. */
  private tick = () => {
    const drag = this.drag;
    const root = this.root();
    if (!drag || !root) return;
    const scroller = this.scroller;
    if (scroller) {
      const box = scroller.getBoundingClientRect();
      if (drag.clientY < box.top + AUTOSCROLL_EDGE) scroller.scrollTop -= 8;
      else if (drag.clientY > box.bottom - AUTOSCROLL_EDGE) scroller.scrollTop += 8;
    }
    const top = drag.clientY - drag.grabY - root.getBoundingClientRect().top;
    const target = this.targetFor(root, top + drag.height / 2);
    if (target && (target.group !== drag.to || target.index !== drag.index)) {
      this.flip(() => {
        this.drag = { ...drag, top, to: target.group, index: target.index };
      });
    } else if (top !== drag.top) {
      // Only the floating card moves: no need to render the list again.
      drag.top = top;
      const floating = this.renderRoot.querySelector<HTMLElement>('.floating');
      if (floating) floating.style.top = `${top}px`;
    }
    this.frame = requestAnimationFrame(this.tick);
  };

  /** The open section and index where a card centred at `y` (list coordinates) lands. */
  private targetFor(root: HTMLElement, y: number): { group: string; index: number } | null {
    const columns = [...root.querySelectorAll<HTMLElement>('.cards')];
    let best: HTMLElement | null = null;
    let bestDistance = Infinity;
    for (const column of columns) {
      const section = column.parentElement!;
      const top = layoutTop(section, root);
      const bottom = top + section.offsetHeight;
      const distance = y < top ? top - y : y > bottom ? y - bottom : 0;
      if (distance < bestDistance) {
        best = column;
        bestDistance = distance;
      }
    }
    if (!best) return null;
    let index = 0;
    for (const card of best.querySelectorAll<HTMLElement>(':scope > app-command-card')) {
      if (layoutTop(card, root) + card.offsetHeight / 2 < y) index++;
    }
    return { group: best.dataset['group'] ?? '', index };
  }

  private handleDrop = (event: PointerEvent) => {
    const drag = this.drag;
    if (!drag || event.pointerId !== drag.pointerId) return;
    this.suppressClick = true;
    setTimeout(() => (this.suppressClick = false));
    const floating = this.renderRoot.querySelector<HTMLElement>('.floating');
    const from = floating?.getBoundingClientRect();
    const move: DragMove = {
      id: drag.def.id,
      from: drag.from,
      to: drag.to,
      oldIndex: drag.oldIndex,
      newIndex: drag.index,
    };
    this.stopDrag();
    void this.finishDrop(move, from);
  };

  private handleCancel = () => {
    if (this.drag) this.flip(() => this.stopDrag());
  };

  private stopDrag() {
    cancelAnimationFrame(this.frame);
    const drag = this.drag;
    this.removeEventListener('pointermove', this.handleDragMove);
    this.removeEventListener('pointerup', this.handleDrop);
    this.removeEventListener('pointercancel', this.handleCancel);
    this.removeEventListener('lostpointercapture', this.handleCancel);
    if (drag && this.hasPointerCapture(drag.pointerId)) this.releasePointerCapture(drag.pointerId);
    this.drag = null;
  }

  /** Stores the drop, and lets the dropped card settle from where it was let go. */
  private async finishDrop(move: DragMove, floatingBox: DOMRect | undefined) {
    const stored = commitDrop(move);
    await this.updateComplete;
    const card = this.renderRoot.querySelector<HTMLElement>(`app-command-card[data-id="${CSS.escape(move.id)}"]`);
    if (card && floatingBox && !reducedMotion()) {
      const box = card.getBoundingClientRect();
      card.animate(
        [{ transform: `translate(${floatingBox.left - box.left}px, ${floatingBox.top - box.top}px)` }, { transform: 'none' }],
        { duration: SLIDE_MS, easing: SLIDE_EASE },
      );
    }
    await stored;
  }

  private handleClickCapture = (event: MouseEvent) => {
    if (!this.suppressClick) return;
    this.suppressClick = false;
    event.stopPropagation();
    event.preventDefault();
  };

  /** Runs a change and slides every card and the slot from its old place to its new one. */
  private flip(change: () => void) {
    if (reducedMotion()) {
      change();
      return;
    }
    const root = this.root();
    const before = new Map<string, DOMRect>();
    if (root) for (const el of movables(root)) before.set(keyOf(el), el.getBoundingClientRect());
    change();
    void this.updateComplete.then(() => {
      const after = this.root();
      if (!after) return;
      for (const el of movables(after)) {
        const old = before.get(keyOf(el));
        if (!old) continue;
        const box = el.getBoundingClientRect();
        const dy = old.top - box.top;
        if (Math.abs(dy) < 0.5) continue;
        el.getAnimations().forEach((animation) => animation.cancel());
        el.animate([{ transform: `translateY(${dy}px)` }, { transform: 'none' }], {
          duration: SLIDE_MS,
          easing: SLIDE_EASE,
        });
      }
    });
  }

  private root(): HTMLElement | null {
    return this.renderRoot.querySelector<HTMLElement>('.root');
  }

  protected override willUpdate(changed: PropertyValues<this>): void {
    // Typing a search ends any drag: dragging is off while searching.
    if (changed.has('query') && this.query !== '' && this.drag) this.stopDrag();
  }
}

/** Script-driven animations follow the system's reduced-motion wish as the CSS ones do. */
function reducedMotion(): boolean {
  return window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
}

function movables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>('.cards > app-command-card, .cards > .slot, section > .heading')];
}

function keyOf(el: HTMLElement): string {
  if (el.dataset['id']) return `card:${el.dataset['id']}`;
  if (el.classList.contains('slot')) return 'slot';
  return `heading:${el.parentElement?.dataset['group'] ?? ''}`;
}

/** The element's top in `root`'s layout coordinates, ignoring transforms (animations). */
function layoutTop(el: HTMLElement, root: HTMLElement): number {
  let top = 0;
  let node: HTMLElement | null = el;
  while (node && node !== root) {
    top += node.offsetTop;
    node = node.offsetParent as HTMLElement | null;
  }
  return top;
}

/** The nearest ancestor (across shadow roots) that scrolls vertically. */
function scrollParent(start: Element): HTMLElement | null {
  let node: Node | null = start;
  while (node) {
    node = node instanceof ShadowRoot ? node.host : node.parentNode;
    if (node instanceof HTMLElement) {
      const overflow = getComputedStyle(node).overflowY;
      if ((overflow === 'auto' || overflow === 'scroll') && node.scrollHeight > node.clientHeight) return node;
    }
  }
  return (document.scrollingElement as HTMLElement | null) ?? null;
}

customElements.define('app-command-list', AppCommandList);

declare global {
  interface HTMLElementTagNameMap {
    'app-command-list': AppCommandList;
  }
}
