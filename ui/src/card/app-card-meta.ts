import { LitElement, html, nothing } from 'lit';
import { SignalWatcher } from '@lit-labs/signals';
import { store, type CommandStatus } from '../store/index.js';
import { statusText } from '../text/status-text.js';
import { cardPort } from '../text/usage-text.js';

/**
 * A card's meta text: the first port its command listens on and its live status, ":5173 · 3m 07s".
 * It follows the clock and the usage on its own, so that a running command's tick renders this
 * text only, not the whole card. It renders into its card's shadow root, which styles `.meta`.
 *
 * @property commandId - the command's id, for its usage
 * @property info - its status
 * @property describe - called with the status text after each change, for the card's description
 */
export class AppCardMeta extends SignalWatcher(LitElement) {
  static override properties = {
    commandId: { attribute: false },
    info: { attribute: false },
    describe: { attribute: false },
  };
  declare commandId: string;
  declare info: CommandStatus | undefined;
  declare describe: ((status: string) => void) | undefined;
  /** The status text it shows last. */
  status = '';

  constructor() {
    super();
    this.commandId = '';
    this.info = undefined;
    this.describe = undefined;
  }

  protected override createRenderRoot() {
    return this;
  }

  override render() {
    const info = this.info;
    if (!info) return nothing;
    this.status = statusText(info, store.now.get(), false, (id) => store.nameOf(id));
    const meta = [cardPort(store.usageOf(this.commandId)?.ports ?? []), this.status]
      .filter((part) => part !== '')
      .join(' · ');
    return meta ? html`<span class="meta">${meta}</span>` : nothing;
  }

  override updated(): void {
    this.describe?.(this.status);
  }
}

customElements.define('app-card-meta', AppCardMeta);

declare global {
  interface HTMLElementTagNameMap {
    'app-card-meta': AppCardMeta;
  }
}
