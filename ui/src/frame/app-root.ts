import { LitElement, html, nothing, svg } from 'lit';
import { SignalWatcher } from '@lit-labs/signals';
import { keyed } from 'lit/directives/keyed.js';
import { repeat } from 'lit/directives/repeat.js';
import {
  autostartQuery,
  autostartSet,
  confirmDialog,
  hideWindow,
  minimizeWindow,
  onColorSchemeChange,
  onCompositedChange,
  onFocusChange,
  onShowCommand,
  popupMenu,
  setAlwaysOnTop,
  setShellDark,
  shellPlatform,
  startWindowDrag,
  type MenuItem,
} from '../bridge/shell.js';
import { errorText, insideShell } from '../bridge/transport.js';
import { SubscriptionController } from '../base/subscription-controller.js';
import { store } from '../store/index.js';
import { suggestName } from '../text/command-text.js';
import { platform, platformText } from '../text/platform-text.js';
import { THEMES, applyTheme } from '../theme/themes.js';
import { SYSTEM_CHOICE, SYSTEM_NAME, resolveTheme, themeChoice } from '../theme/system-theme.js';
import '../theme/app-icon.js';
import '../list/app-command-list.js';
import '../detail/app-command-detail.js';
import '../editor/app-command-editor.js';
import '../import/app-import-panel.js';
import './app-toasts.js';
import { announceUpdate } from './changelog.js';
import { LeavingList } from './leaving-list.js';
import { PanelFocus, type FocusablePanel } from './panel-focus.js';
import { panels, type PanelEntry } from '../store/panel-stack.js';
import {
  SETTING_NOTIFICATIONS,
  SETTING_ON_TOP,
  SETTING_SEEN_VERSION,
  SETTING_THEME,
  readSetting,
  writeSetting,
} from './settings.js';
import { activeListedCount, updateQuestion } from './update-confirm.js';
import { rootStyles } from './app-root.styles.js';

const PANEL_LEAVE_MS = 170;
const ANNOUNCE_MS = 10_000;

/** True for targets where typing or pasting belongs to the element itself. */
function isEditable(target: EventTarget | undefined): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable;
}

/** The innermost target, across shadow roots. */
function innerTarget(event: Event): EventTarget | undefined {
  return event.composedPath()[0];
}

/**
 * The window's whole content: title bar, search, the command list, the panels over it and the
 * toasts. Owns the keyboard shortcuts, paste-to-create, the application menu and the frame's
 * settings (theme, always on top, last seen version).
 */
export class AppRoot extends SignalWatcher(LitElement) {
  static override properties = {
    query: { state: true },
    focused: { state: true },
    pageHidden: { state: true },
    themeId: { state: true },
    alwaysOnTop: { state: true },
  };
  declare query: string;
  declare focused: boolean;
  declare pageHidden: boolean;
  /** The theme choice: a theme id or "system". */
  declare themeId: string;
  declare alwaysOnTop: boolean;

  private readonly shownPanels = new LeavingList<PanelEntry, number>(this, (e) => e.key, PANEL_LEAVE_MS);
  private readonly panelFocus = new PanelFocus();
  /** Panels whose entrance has ended: each covers the search and the list whole, until it leaves. */
  private readonly enteredPanels = new Set<number>();
  private systemDark = false;
  private resizeObserver: ResizeObserver | undefined;

  constructor() {
    super();
    this.query = '';
    this.focused = true;
    this.pageHidden = document.hidden;
    this.themeId = themeChoice(readSetting(SETTING_THEME));
    this.alwaysOnTop = readSetting(SETTING_ON_TOP) === '1';
    new SubscriptionController(this, () =>
      onFocusChange((focused) => {
        this.focused = focused;
      }),
    );
    new SubscriptionController(this, () => {
      const changed = () => (this.pageHidden = document.hidden);
      document.addEventListener('visibilitychange', changed);
      return () => document.removeEventListener('visibilitychange', changed);
    });
    store.notificationsOn.set(readSetting(SETTING_NOTIFICATIONS) !== 'off');
    // A click on a command's notification: its detail, over whatever was open.
    new SubscriptionController(this, () =>
      onShowCommand((id) => {
        if (!store.has(id)) return;
        panels.reset();
        panels.openDetail(id);
      }),
    );
    new SubscriptionController(this, () =>
      onColorSchemeChange((dark) => {
        this.systemDark = dark;
        if (this.started) this.showTheme();
      }),
    );
    new SubscriptionController(this, () =>
      onCompositedChange((composited) => document.documentElement.classList.toggle('no-compositor', !composited)),
    );
  }

  override connectedCallback(): void {
    super.connectedCallback();
    document.addEventListener('keydown', this.handleKeydown);
    document.addEventListener('paste', this.handlePaste);
    this.start();
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    document.removeEventListener('keydown', this.handleKeydown);
    document.removeEventListener('paste', this.handlePaste);
    this.resizeObserver?.disconnect();
  }

  private started = false;

  private start(): void {
    if (this.started) return;
    this.started = true;
    this.showTheme();
    if (!insideShell) document.documentElement.classList.add('browser');
    if (this.alwaysOnTop) setAlwaysOnTop(true);
    if (insideShell) {
      shellPlatform().then(
        (p) => platform.set(p),
        () => {},
      );
    }
    store.init().then(
      () => {
        store.followVisibility(document);
        this.announceUpdate();
      },
      (e: unknown) => store.toast(`Could not load: ${errorText(e)}`, 'error'),
    );
  }

  private announceUpdate(): void {
    const text = announceUpdate(store.version.get(), readSetting, writeSetting, SETTING_SEEN_VERSION);
    if (text !== null) store.toast(text, 'info', ANNOUNCE_MS);
  }

  // ---- frame operations

  /** Asks first when commands would be stopped, then installs the offered update. */
  async installUpdate(): Promise<void> {
    const offer = store.update.get();
    if (!offer) return;
    const active = activeListedCount(store.commands.get(), store.status.get());
    if (active > 0 && !(await confirmDialog(updateQuestion(offer.version, active), 'Update'))) return;
    await store.installUpdate();
  }

  async appMenu(): Promise<void> {
    const autostartOn = await autostartQuery().catch(() => false);
    const offer = store.update.get();
    const items: MenuItem[] = [
      { text: 'New command', action: () => this.newCommand() },
      {
        text: 'Import commands…',
        action: () => {
          panels.reset();
          panels.openImport();
        },
      },
      { separator: true },
      {
        text: 'Theme',
        items: [
          { text: SYSTEM_NAME, checked: this.themeId === SYSTEM_CHOICE, action: () => this.setTheme(SYSTEM_CHOICE) },
          ...THEMES.map((t) => ({ text: t.name, checked: t.id === this.themeId, action: () => this.setTheme(t.id) })),
        ],
      },
      { text: 'Always on top', checked: this.alwaysOnTop, action: () => this.toggleOnTop() },
      { text: 'Notifications', checked: store.notificationsOn.get(), action: () => this.toggleNotifications() },
      {
        text: platformText('Start with Windows'),
        checked: autostartOn,
        action: () => void this.toggleAutostart(!autostartOn),
      },
      { separator: true },
      { text: 'Stop all', enabled: store.anyActive.get(), action: () => void store.stopAll() },
      { text: 'Open data folder', action: () => void store.openDataDir() },
      { separator: true },
      offer
        ? { text: `Update to ${offer.version}…`, enabled: !store.updating.get(), action: () => void this.installUpdate() }
        : { text: 'Check for updates', action: () => void store.checkForUpdate(true) },
      { text: `ostrel ${store.version.get()}`, enabled: false, action: () => {} },
      { separator: true },
      { text: 'Quit ostrel', action: () => void store.quit() },
    ];
    await popupMenu(items);
  }

  setTheme(id: string): void {
    this.themeId = themeChoice(id);
    writeSetting(SETTING_THEME, this.themeId);
    this.showTheme();
  }

  /** The chosen theme, or the desktop's light or dark one; the shell's menus follow it. */
  private showTheme(): void {
    const theme = resolveTheme(this.themeId, this.systemDark);
    applyTheme(theme);
    setShellDark(theme.dark);
  }

  toggleOnTop(): void {
    this.alwaysOnTop = !this.alwaysOnTop;
    writeSetting(SETTING_ON_TOP, this.alwaysOnTop ? '1' : '0');
    setAlwaysOnTop(this.alwaysOnTop);
  }

  toggleNotifications(): void {
    const on = !store.notificationsOn.get();
    store.notificationsOn.set(on);
    writeSetting(SETTING_NOTIFICATIONS, on ? 'on' : 'off');
  }

  async toggleAutostart(on: boolean): Promise<void> {
    try {
      await autostartSet(on);
      store.toast(on ? platformText('ostrel starts with Windows') : 'Autostart off');
    } catch (e) {
      store.toast(errorText(e), 'error');
    }
  }

  clearSearch(): void {
    this.query = '';
    this.searchInput?.blur();
  }

  hide(): void {
    hideWindow();
  }

  minimize(): void {
    minimizeWindow();
  }

  private newCommand(): void {
    panels.reset();
    panels.openEditor(null);
  }

  private get searchInput(): HTMLInputElement | null {
    return this.renderRoot.querySelector<HTMLInputElement>('.search input');
  }

  private focusSearch(): void {
    const input = this.searchInput;
    input?.focus();
    input?.select();
  }

  // ---- document-wide input

  private readonly handleKeydown = (e: KeyboardEvent): void => {
    const ctrl = e.ctrlKey || e.metaKey;
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    const panelOpen = panels.top() !== undefined;
    if (key === 'Escape') {
      if (panels.escape()) e.preventDefault();
    } else if (ctrl && key === 'n') {
      e.preventDefault();
      this.newCommand();
    } else if (ctrl && key === 'w') {
      e.preventDefault();
      this.hide();
    } else if (ctrl && key === 'f') {
      if (panelOpen) return;
      e.preventDefault();
      this.focusSearch();
    } else if (key === '/' && !ctrl && !e.altKey) {
      if (panelOpen || isEditable(innerTarget(e))) return;
      e.preventDefault();
      this.focusSearch();
    }
  };

  private readonly handlePaste = (e: ClipboardEvent): void => {
    if (panels.top() !== undefined || isEditable(innerTarget(e))) return;
    const text = (e.clipboardData?.getData('text/plain') ?? '').trim();
    if (text === '') return;
    e.preventDefault();
    panels.openEditor(null, { command: text, name: suggestName(text) });
  };

  // ---- title bar

  private handleTitleMouseDown(e: MouseEvent): void {
    // Only the first press of a click sequence moves the window: a double click neither
    // maximizes nor restores it.
    if (e.button === 0 && e.detail === 1) startWindowDrag();
  }

  private handleTitleContextMenu(e: MouseEvent): void {
    e.preventDefault();
    void this.appMenu();
  }

  private stopPress(e: Event): void {
    e.stopPropagation();
  }

  // ---- search

  private handleSearchInput(e: InputEvent): void {
    this.query = (e.target as HTMLInputElement).value;
  }

  private handleSearchKeydown(e: KeyboardEvent): void {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    this.clearSearch();
  }

  // ---- content edge fades

  private updateFades = (): void => {
    const content = this.renderRoot.querySelector<HTMLElement>('.content');
    if (!content) return;
    const { scrollTop, scrollHeight, clientHeight } = content;
    content.classList.toggle('fade-top', scrollTop > 0);
    content.classList.toggle('fade-bottom', scrollTop + clientHeight < scrollHeight - 1);
  };

  override firstUpdated(): void {
    const content = this.renderRoot.querySelector<HTMLElement>('.content');
    if (!content) return;
    this.resizeObserver = new ResizeObserver(this.updateFades);
    this.resizeObserver.observe(content);
    const list = content.firstElementChild;
    if (list) this.resizeObserver.observe(list);
  }

  // ---- rendering

  private renderBrand() {
    return html`<div class="brand" role="img" aria-label="ostrel">
      <span class="mark">
        <svg width="12" height="12" viewBox="0 0 16 16" aria-hidden="true">
          ${svg`<path class="chev" d="M3.5 4.5L7 8l-3.5 3.5"/><path class="under" d="M9 11.5h3.5"/>`}
        </svg>
      </span>
      <span class="word" aria-hidden="true">ost<span class="light">rel</span></span>
    </div>`;
  }

  private renderBadges() {
    const running = store.runningCount.get();
    const offer = store.update.get();
    const updating = store.updating.get();
    return html`
      ${running > 0
        ? html`<span class="badge running" title="${running} running"
            >${keyed(running, html`<span class="dot"></span>`)}${running}<span class="sr-only"> running</span></span
          >`
        : nothing}
      ${offer
        ? html`<button
            class="badge update"
            title=${offer.notes ? `Update to ${offer.version}: ${offer.notes}` : `Update to ${offer.version}`}
            ?disabled=${updating}
            @mousedown=${this.stopPress}
            @click=${() => void this.installUpdate()}
          >
            <span class="dot"></span>${updating ? 'Updating…' : 'Update'}
          </button>`
        : nothing}
    `;
  }

  private renderWindowButtons() {
    const button = (label: string, icon: string, size: number, action: () => void, extra = '') =>
      html`<button
        class="win-btn ${extra}"
        title=${label}
        aria-label=${label}
        @mousedown=${this.stopPress}
        @click=${action}
      >
        <app-icon name=${icon} size=${size}></app-icon>
      </button>`;
    return html`
      ${button('New command (Ctrl+N)', 'plus', 15, () => this.newCommand())}
      ${button('Menu', 'more', 15, () => void this.appMenu())}
      ${button('Minimize', 'minus', 14, () => this.minimize())}
      ${button('Hide to tray — commands keep running', 'x', 14, () => this.hide(), 'close')}
    `;
  }

  private renderSearch(covered: boolean, hidden: boolean) {
    return html`<div class="search-row" ?inert=${covered} ?data-hidden=${hidden}>
      <label class="search">
        <app-icon name="search" size="13"></app-icon>
        <input
          type="text"
          placeholder="Search commands"
          aria-label="Search commands"
          spellcheck="false"
          autocomplete="off"
          .value=${this.query}
          @input=${this.handleSearchInput}
          @keydown=${this.handleSearchKeydown}
        />
        ${this.query !== ''
          ? html`<button class="icon-btn sm clear" title="Clear" aria-label="Clear" @click=${() => this.clearSearch()}>
              <app-icon name="x" size="11"></app-icon>
            </button>`
          : html`<span class="kbd hint">Ctrl F</span>`}
      </label>
    </div>`;
  }

  /** Only the top panel takes input: those below it, and leaving ones, are inert. */
  private renderPanel(entry: PanelEntry, leaving: boolean, top: boolean) {
    const body =
      entry.kind === 'detail'
        ? html`<app-command-detail .commandId=${entry.id ?? ''}></app-command-detail>`
        : entry.kind === 'import'
          ? html`<app-import-panel></app-import-panel>`
          : html`<app-command-editor .commandId=${entry.id} .draft=${entry.draft}></app-command-editor>`;
    return html`<section
      class="panel ${leaving ? 'leaving' : ''}"
      data-kind=${entry.kind}
      data-key=${entry.key}
      ?inert=${leaving || !top}
      @animationend=${(e: AnimationEvent) => this.handlePanelAnimationEnd(e, entry.key)}
    >
      ${body}
    </section>`;
  }

  protected override willUpdate(): void {
    this.panelFocus.noteOpeners(panels.entries.get());
  }

  private handlePanelAnimationEnd(e: AnimationEvent, key: number): void {
    if (e.target !== e.currentTarget || e.animationName !== 'panel-in') return;
    this.enteredPanels.add(key);
    this.requestUpdate();
  }

  /**
   * True while an opaque panel covers the search and the list whole (entered, not leaving): then
   * they are not rendered at all, so that their running animations cost nothing under it. A
   * leaving panel counts no more, so they are back before its exit shows them.
   */
  private listCovered(shown: ReadonlyArray<{ item: PanelEntry; leaving: boolean }>): boolean {
    for (const key of this.enteredPanels) {
      if (!shown.some((s) => s.item.key === key && !s.leaving)) this.enteredPanels.delete(key);
    }
    return this.enteredPanels.size > 0;
  }

  protected override updated(): void {
    // Nobody is looking: the looping animations pause (see --motion in the global styles).
    document.documentElement.classList.toggle('resting', this.pageHidden || !this.focused);
    void this.panelFocus.settle(
      panels.entries.get(),
      (key) => this.renderRoot.querySelector<FocusablePanel>(`.panel[data-key="${key}"] > *`),
      (id) =>
        this.renderRoot
          .querySelector('app-command-list')
          ?.shadowRoot?.querySelector<HTMLElement>(`app-command-card[data-id="${CSS.escape(id)}"]`) ?? null,
    );
  }

  override render() {
    const entries = panels.entries.get();
    const topKey = entries[entries.length - 1]?.key;
    // While a panel is open, the search and the list underneath take no focus and no input.
    const covered = topKey !== undefined;
    const shown = this.shownPanels.update(entries);
    const hidden = this.listCovered(shown);
    return html`<div class="frame ${this.focused ? '' : 'unfocused'}">
      <header
        class="titlebar"
        @mousedown=${this.handleTitleMouseDown}
        @contextmenu=${this.handleTitleContextMenu}
      >
        ${this.renderBrand()} ${this.renderBadges()}
        <span class="spacer"></span>
        ${this.renderWindowButtons()}
      </header>
      ${this.renderSearch(covered, hidden)}
      <main class="content" ?inert=${covered} ?data-hidden=${hidden} @scroll=${this.updateFades}>
        <app-command-list .query=${this.query}></app-command-list>
      </main>
      <div class="panels">
        ${repeat(
          shown,
          (s) => s.item.key,
          (s) => this.renderPanel(s.item, s.leaving, s.item.key === topKey),
        )}
      </div>
      <app-toasts over=${entries[entries.length - 1]?.kind ?? ''}></app-toasts>
    </div>`;
  }

  static override styles = rootStyles;
}

customElements.define('app-root', AppRoot);

declare global {
  interface HTMLElementTagNameMap {
    'app-root': AppRoot;
  }
}
