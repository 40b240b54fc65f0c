import { LitElement, html, nothing } from 'lit';
import { SignalWatcher } from '@lit-labs/signals';
import { live } from 'lit/directives/live.js';
import { newCommandDef, store, type CommandDef } from '../store/index.js';
import { panels, type PanelDraft } from '../store/panel-stack.js';
import { PALETTE, colorVar, commandColors, currentTheme } from '../theme/themes.js';
import { suggestName } from '../text/command-text.js';
import { confirmDialog, pickFolder } from '../bridge/shell.js';
import { CommandActions } from '../card/command-actions.js';
import {
  READY_OPTIONS,
  SHELL_OPTIONS,
  chooseNewColor,
  nameToSave,
  readReadyWhen,
  startOrderField,
  writeReadyWhen,
  type ReadyKind,
  type ShellOption,
  type StartOrderField,
} from './editor-rules.js';
import { LINUX_SHELL_CHOICES, platform } from '../text/platform-text.js';
import { styleProps } from '../base/style-props.js';
import { radioStep, tabStop } from '../base/radio-keys.js';
import '../theme/app-icon.js';
import { TEXTAREA_MAX, editorStyles } from './app-command-editor.styles.js';

/** The fields typed into as text. */
type TextField = 'command' | 'name' | 'cwd' | 'group' | 'env' | 'notes';

type SwitchField = 'autoRestart' | 'runOnStartup' | 'inTerminal' | 'restartOnResume';

const SWITCHES: readonly { field: SwitchField; title: string; text: string }[] = [
  { field: 'autoRestart', title: 'Keep alive', text: 'Restart when it exits — ideal for tunnels and port-forwards' },
  { field: 'runOnStartup', title: 'Start with ostrel', text: 'Run it as soon as the app starts' },
  {
    field: 'inTerminal',
    title: 'Open in terminal',
    text: 'Run in a visible window you can type into — for ssh sessions and prompts',
  },
  {
    field: 'restartOnResume',
    title: 'Restart after sleep or network change',
    text: 'For tunnels and port-forwards that hang when the network goes away',
  },
];

/**
 * The panel in which a command is created or changed. Nothing is stored before a successful save;
 * the form is dirty while its JSON text differs from the text at opening (or at the last save).
 *
 * @property commandId - the edited command's id, or null for a new command
 * @property draft - start values for a new command (command and name)
 */
export class AppCommandEditor extends SignalWatcher(LitElement) {
  static override properties = {
    commandId: { attribute: false },
    draft: { attribute: false },
    form: { state: true },
    moreOpen: { state: true },
    orderOpen: { state: true },
    fieldErrors: { state: true },
  };
  declare commandId: string | null;
  declare draft: PanelDraft | undefined;
  declare form: CommandDef;
  declare moreOpen: boolean;
  /** "Start order" is unfolded: at opening when the command has a start order, or after a refusal of it. */
  declare orderOpen: boolean;
  /** The core's refusal of the last save, by the start order field it is about. */
  declare fieldErrors: Partial<Record<StartOrderField, string>>;

  /** The port and the pattern last typed, kept while another kind of "Ready when" is chosen. */
  private readyValues: Record<Exclude<ReadyKind, 'none'>, string> = { port: '', line: '' };
  /** Ids in the start order at opening that name no command: listed, so that they can be unticked. */
  private missingAfter: string[] = [];

  private initial = '';
  private opened = false;
  private saving = false;
  private asking = false;

  static override styles = editorStyles;

  constructor() {
    super();
    this.commandId = null;
    this.draft = undefined;
    this.form = newCommandDef();
    this.moreOpen = false;
    this.orderOpen = false;
    this.fieldErrors = {};
    this.addEventListener('keydown', this.handleKeydown);
  }

  get isNew(): boolean {
    return this.commandId === null;
  }

  /** The form differs from the state at opening or at the last save. */
  get dirty(): boolean {
    return formText(this.form) !== this.initial;
  }

  override connectedCallback(): void {
    super.connectedCallback();
    panels.editorEscape = this.cancel;
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    if (panels.editorEscape === this.cancel) panels.editorEscape = null;
  }

  override willUpdate(): void {
    if (!this.opened) this.open();
  }

  private open() {
    this.opened = true;
    const existing = this.commandId !== null ? store.byId(this.commandId) : undefined;
    if (existing) {
      this.form = { ...existing };
    } else {
      const form = { ...newCommandDef(), color: chooseNewColor(PALETTE, store.commands.get()) };
      if (this.draft?.command !== undefined) form.command = this.draft.command;
      if (this.draft?.name !== undefined) form.name = this.draft.name;
      this.form = form;
    }
    this.moreOpen = this.form.env !== '' || this.form.notes !== '';
    this.orderOpen = Boolean(this.form.readyWhen) || (this.form.startAfter?.length ?? 0) > 0;
    const ready = readReadyWhen(this.form.readyWhen);
    if (ready.kind === 'port' || ready.kind === 'line') this.readyValues[ready.kind] = ready.value;
    this.missingAfter = (this.form.startAfter ?? []).filter((id) => !store.has(id));
    this.initial = formText(this.form);
  }

  protected override firstUpdated(): void {
    for (const area of this.renderRoot.querySelectorAll('textarea')) fitHeight(area);
  }

  /** Opening the editor puts the focus in its first field, the command box. */
  async focusFirst(): Promise<void> {
    await this.updateComplete;
    this.commandBox()?.focus();
  }

  protected override updated(): void {
    for (const area of this.renderRoot.querySelectorAll('textarea')) fitHeight(area);
  }

  override render() {
    const form = this.form;
    const suggestion = suggestName(form.command);
    const shells = shellOptions();
    const shellStop = tabStop(shells.findIndex((o) => o.id === form.shell));
    const colorStop = tabStop(PALETTE.indexOf(form.color));
    return html`<div class="tint" style=${styleProps(commandColors(form.color, currentTheme.get()))}>
      <header class="header">
        <button class="icon-btn" title="Back (Esc)" aria-label="Back" @click=${() => void this.cancel()}>
          <app-icon name="back" size="16"></app-icon>
        </button>
        <h1>${this.isNew ? 'New command' : 'Edit command'}</h1>
      </header>
      <form @submit=${this.handleSubmit} novalidate>
        <div class="fields">
          <div class="field">
            <label class="label" for="command">Command</label>
            <textarea
              id="command"
              class="command mono"
              rows="3"
              spellcheck="false"
              placeholder="ssh -NT -L 8080:localhost:80 user@host"
              .value=${live(form.command)}
              @input=${this.edit('command')}
            ></textarea>
            <span class="hint">Paste the whole command line. Several lines run one after another.</span>
          </div>
          <div class="field">
            <label class="label" for="name">Name</label>
            <input
              id="name"
              type="text"
              placeholder=${suggestion || 'My command'}
              .value=${live(form.name)}
              @input=${this.edit('name')}
            />
          </div>
          <div class="field">
            <span class="label" id="shell-label">Run with</span>
            <div
              class="segmented"
              role="radiogroup"
              aria-labelledby="shell-label"
              @keydown=${(e: KeyboardEvent) =>
                this.handleRadioKey(e, shells.map((o) => o.id), (id) => this.set('shell', id))}
            >
              ${shells.map(
                (option, i) => html`<button
                  type="button"
                  role="radio"
                  title=${option.hint}
                  aria-checked=${form.shell === option.id ? 'true' : 'false'}
                  tabindex=${i === shellStop ? 0 : -1}
                  @click=${() => this.set('shell', option.id)}
                >
                  ${option.label}
                </button>`,
              )}
            </div>
          </div>
          <div class="field">
            <label class="label" for="cwd">Working folder</label>
            <div class="row">
              <input
                id="cwd"
                type="text"
                class="mono"
                spellcheck="false"
                placeholder="Home folder"
                .value=${live(form.cwd)}
                @input=${this.edit('cwd')}
              />
              <button
                type="button"
                class="icon-btn boxed"
                title="Choose folder"
                aria-label="Choose folder"
                @click=${this.handlePickFolder}
              >
                <app-icon name="folder" size="14"></app-icon>
              </button>
            </div>
          </div>
          <div class="field">
            <label class="label" for="group">Group</label>
            <input
              id="group"
              type="text"
              placeholder="None"
              list="groups"
              .value=${live(form.group)}
              @input=${this.edit('group')}
            />
            <datalist id="groups">${store.groups.get().map((group) => html`<option value=${group}></option>`)}</datalist>
          </div>
          <div class="field">
            <span class="label" id="color-label">Color</span>
            <div
              class="swatches"
              role="radiogroup"
              aria-labelledby="color-label"
              @keydown=${(e: KeyboardEvent) => this.handleRadioKey(e, PALETTE, (color) => this.set('color', color))}
            >
              ${PALETTE.map(
                (color, i) => html`<button
                  type="button"
                  class="swatch"
                  role="radio"
                  aria-label="Color ${color}"
                  aria-checked=${form.color === color ? 'true' : 'false'}
                  tabindex=${i === colorStop ? 0 : -1}
                  style=${styleProps({ background: colorVar(color), '--swatch': colorVar(color) })}
                  @click=${() => this.set('color', color)}
                ></button>`,
              )}
            </div>
          </div>
          <div class="switches">
            ${SWITCHES.map(
              (row) => html`<label class="switch">
                <input
                  type="checkbox"
                  .checked=${live(form[row.field] === true)}
                  @change=${(e: Event) => this.setSwitch(row.field, (e.target as HTMLInputElement).checked)}
                />
                <span class="pill-switch"></span>
                <span>
                  <div class="switch-title">${row.title}</div>
                  <div class="switch-text">${row.text}</div>
                </span>
              </label>`,
            )}
          </div>
          ${this.renderFold('Start order', this.orderOpen, () => (this.orderOpen = !this.orderOpen))}
          ${this.orderOpen ? this.renderStartOrder(form) : nothing}
          ${this.renderFold('Environment & notes', this.moreOpen, () => (this.moreOpen = !this.moreOpen))}
          ${this.moreOpen
            ? html`<div class="more">
                <div class="field">
                  <label class="label" for="env">Environment variables</label>
                  <textarea
                    id="env"
                    class="mono"
                    rows="2"
                    spellcheck="false"
                    placeholder="KEY=value"
                    .value=${live(form.env)}
                    @input=${this.edit('env')}
                  ></textarea>
                </div>
                <div class="field">
                  <label class="label" for="notes">Notes</label>
                  <textarea
                    id="notes"
                    rows="2"
                    .value=${live(form.notes)}
                    @input=${this.edit('notes')}
                  ></textarea>
                </div>
              </div>`
            : nothing}
        </div>
        <div class="footer">
          ${this.isNew
            ? nothing
            : html`<button type="button" class="text-btn danger" @click=${this.handleDelete}>
                <app-icon name="trash" size="13"></app-icon>Delete
              </button>`}
          <span class="flex"></span>
          <button type="button" class="text-btn" @click=${() => void this.cancel()}>Cancel</button>
          ${this.isNew
            ? html`<button type="submit" class="text-btn strong">Save</button>
                <button type="button" class="pill primary" title="Ctrl+Enter" @click=${() => void this.save(true)}>
                  <app-icon name="play" size="11"></app-icon>Save &amp; run
                </button>`
            : html`<button type="submit" class="pill primary" title="Ctrl+Enter">Save</button>`}
        </div>
      </form>
    </div>`;
  }

  /** A button that shows or hides the section below it. */
  private renderFold(label: string, open: boolean, toggle: () => void) {
    return html`<button type="button" class="fold" aria-expanded=${open ? 'true' : 'false'} @click=${toggle}>
      <span class="chevron"><app-icon name="chevron" size="11" stroke="2.6"></app-icon></span>
      ${label}
    </button>`;
  }

  /** "Ready when" (none, a port, an output line) and "Start after" (the other commands, by name). */
  private renderStartOrder(form: CommandDef) {
    const ready = readReadyWhen(form.readyWhen);
    const readyStop = tabStop(READY_OPTIONS.findIndex((o) => o.id === ready.kind));
    const readyError = this.fieldErrors.readyWhen;
    const afterError = this.fieldErrors.startAfter;
    const after = form.startAfter ?? [];
    const others = store.commands.get().filter((def) => def.id !== form.id);
    const unknown = this.missingAfter.filter((id) => !others.some((def) => def.id === id));
    const valueInput = (label: string, placeholder: string) => html`<input
      type="text"
      class="mono"
      spellcheck="false"
      aria-label=${label}
      aria-invalid=${readyError ? 'true' : 'false'}
      inputmode=${ready.kind === 'port' ? 'numeric' : 'text'}
      placeholder=${placeholder}
      .value=${live(ready.value)}
      @input=${(e: Event) => this.setReadyValue(ready.kind, (e.target as HTMLInputElement).value)}
    />`;
    return html`<div class="more">
      <div class="field">
        <span class="label" id="ready-label">Ready when</span>
        <div
          class="segmented"
          role="radiogroup"
          aria-labelledby="ready-label"
          @keydown=${(e: KeyboardEvent) =>
            this.handleRadioKey(e, READY_OPTIONS.map((o) => o.id), (kind) => this.setReadyKind(kind as ReadyKind))}
        >
          ${READY_OPTIONS.map(
            (option, i) => html`<button
              type="button"
              role="radio"
              title=${option.hint}
              aria-checked=${ready.kind === option.id ? 'true' : 'false'}
              tabindex=${i === readyStop ? 0 : -1}
              @click=${() => this.setReadyKind(option.id)}
            >
              ${option.label}
            </button>`,
          )}
        </div>
        ${ready.kind === 'port'
          ? valueInput('Port', '5432')
          : ready.kind === 'line'
            ? valueInput('Output line pattern', 'listening on|ready in')
            : ready.kind === null
              ? valueInput('Ready when', 'port:5432')
              : nothing}
        <span class="hint">${READY_OPTIONS.find((o) => o.id === ready.kind)?.hint ?? 'Choose one of the three'}</span>
        ${readyError ? html`<span class="field-error" role="alert">${readyError}</span>` : nothing}
      </div>
      <div class="field">
        <span class="label" id="after-label">Start after</span>
        ${others.length + unknown.length === 0
          ? html`<span class="hint">No other commands yet</span>`
          : html`<div class="checklist" role="group" aria-labelledby="after-label" aria-invalid=${afterError ? 'true' : 'false'}>
                ${others.map(
                  (def) => html`<label class="check">
                    <input
                      type="checkbox"
                      .checked=${live(after.includes(def.id))}
                      @change=${(e: Event) => this.setAfter(def.id, (e.target as HTMLInputElement).checked)}
                    />
                    <span class="check-name">${def.name}</span>
                    ${def.group.trim() ? html`<span class="check-group">${def.group.trim()}</span>` : nothing}
                  </label>`,
                )}
                ${unknown.map(
                  (id) => html`<label class="check">
                    <input
                      type="checkbox"
                      .checked=${live(after.includes(id))}
                      @change=${(e: Event) => this.setAfter(id, (e.target as HTMLInputElement).checked)}
                    />
                    <span class="check-name">Unknown command</span>
                    <span class="check-group mono">${id}</span>
                  </label>`,
                )}
              </div>
              <span class="hint">Starts the ticked ones first, and this one once each of them is ready</span>`}
        ${afterError ? html`<span class="field-error" role="alert">${afterError}</span>` : nothing}
      </div>
    </div>`;
  }

  private set<K extends keyof CommandDef>(field: K, value: CommandDef[K]) {
    this.form = { ...this.form, [field]: value };
  }

  /** Sets a start order field, leaving the key out when it is not set; its refusal goes with it. */
  private setOrderField<F extends StartOrderField>(field: F, value: CommandDef[F]) {
    const form = { ...this.form };
    if (value === undefined) delete form[field];
    else form[field] = value;
    this.form = form;
    if (this.fieldErrors[field] !== undefined) {
      const { [field]: _gone, ...rest } = this.fieldErrors;
      this.fieldErrors = rest;
    }
  }

  private setReadyKind(kind: ReadyKind) {
    if (kind === 'none') {
      this.setOrderField('readyWhen', undefined);
      return;
    }
    this.setOrderField('readyWhen', writeReadyWhen(kind, this.readyValues[kind]));
  }

  /** The value typed for the current kind; for a hand-edited text of no kind, the whole text. */
  private setReadyValue(kind: ReadyKind | null, value: string) {
    if (kind === null) {
      this.setOrderField('readyWhen', value === '' ? undefined : value);
    } else if (kind !== 'none') {
      this.readyValues[kind] = value;
      this.setOrderField('readyWhen', writeReadyWhen(kind, value));
    }
  }

  /** Ticks or unticks a command to start after; the ticked ones keep the order they were ticked in. */
  private setAfter(id: string, on: boolean) {
    const after = (this.form.startAfter ?? []).filter((other) => other !== id);
    if (on) after.push(id);
    this.setOrderField('startAfter', after.length > 0 ? after : undefined);
  }

  /** restartOnResume is stored only when on, so turning it off again leaves the form as it was. */
  private setSwitch(field: SwitchField, on: boolean) {
    if (field === 'restartOnResume' && !on) {
      const { restartOnResume: _off, ...rest } = this.form;
      this.form = rest as CommandDef;
      return;
    }
    this.set(field, on);
  }

  /** Arrow keys in a radio group ("Run with", "Color", "Ready when") choose the next or previous option. */
  private async handleRadioKey(event: KeyboardEvent, values: readonly string[], choose: (value: string) => void) {
    const buttons = [...(event.currentTarget as HTMLElement).querySelectorAll<HTMLElement>('[role="radio"]')];
    const from = buttons.indexOf(event.target as HTMLElement);
    const to = from < 0 ? null : radioStep(event.key, from, values.length);
    if (to === null) return;
    event.preventDefault();
    choose(values[to] as string);
    await this.updateComplete;
    buttons[to]?.focus();
  }

  /** The input handler of a text field: its value goes into the form. */
  private edit(field: TextField) {
    return (e: Event) => this.set(field, (e.target as HTMLInputElement | HTMLTextAreaElement).value);
  }

  private commandBox(): HTMLTextAreaElement | null {
    return this.renderRoot.querySelector<HTMLTextAreaElement>('textarea.command');
  }

  /** Saves the form; with `run` also starts the command and shows its detail panel. */
  async save(run: boolean): Promise<void> {
    if (this.saving) return;
    const form = this.form;
    if (form.command.trim() === '') {
      store.toast('Enter a command first', 'error');
      this.commandBox()?.focus();
      return;
    }
    const def: CommandDef = { ...form, name: nameToSave(form.name, suggestName(form.command), form.command) };
    this.saving = true;
    this.fieldErrors = {};
    try {
      if (!(await store.save(def, (message) => this.showRefusal(message)))) return;
    } finally {
      this.saving = false;
    }
    this.initial = formText(form);
    const wasNew = this.isNew;
    panels.back();
    if (run) {
      void store.start(def.id);
      panels.openDetail(def.id);
    } else {
      store.toast(wasNew ? `Added “${def.name}”` : 'Saved');
    }
  }

  /** A refusal of the start order is also shown by its field, unfolded and scrolled into view. */
  private async showRefusal(message: string) {
    const field = startOrderField(message);
    if (field === null) return;
    this.fieldErrors = { [field]: message };
    this.orderOpen = true;
    await this.updateComplete;
    this.renderRoot.querySelector('.field-error')?.scrollIntoView({ block: 'nearest' });
  }

  /** Closes the editor, asking first when the form has unsaved changes. */
  cancel = async (): Promise<void> => {
    if (this.asking) return;
    if (this.dirty) {
      this.asking = true;
      try {
        if (!(await confirmDialog('Discard your changes?', 'Discard'))) return;
      } finally {
        this.asking = false;
      }
    }
    if (this.isConnected) panels.back();
  };

  private handleSubmit(event: SubmitEvent) {
    event.preventDefault();
    void this.save(false);
  }

  private handleKeydown = (event: KeyboardEvent) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      void this.save(this.isNew);
    } else if (event.key === 's') {
      event.preventDefault();
      void this.save(false);
    }
  };

  private async handlePickFolder() {
    const path = await pickFolder(this.form.cwd);
    if (path) this.set('cwd', path);
  }

  private handleDelete() {
    if (this.commandId !== null) void CommandActions.remove(this.commandId);
  }
}

/**
 * The form as JSON text with its keys in one order: a key left out and set again (a switch or
 * a start order field turned off and on) leaves the form as clean as it was.
 */
function formText(form: CommandDef): string {
  return JSON.stringify(Object.fromEntries(Object.entries(form).sort(([a], [b]) => (a < b ? -1 : 1))));
}

/** The shell choices as the current platform names them. */
function shellOptions(): ShellOption[] {
  if (platform.get() !== 'linux') return [...SHELL_OPTIONS];
  return SHELL_OPTIONS.map((option) => ({ ...option, ...LINUX_SHELL_CHOICES[option.id] }));
}

/** Grows a text area with its content, up to the maximum height (then it scrolls). */
function fitHeight(area: HTMLTextAreaElement) {
  area.style.height = 'auto';
  const border = area.offsetHeight - area.clientHeight;
  area.style.height = `${Math.min(area.scrollHeight + border, TEXTAREA_MAX)}px`;
}

customElements.define('app-command-editor', AppCommandEditor);

declare global {
  interface HTMLElementTagNameMap {
    'app-command-editor': AppCommandEditor;
  }
}
