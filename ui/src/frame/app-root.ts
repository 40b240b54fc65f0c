import { LitElement, html, css } from 'lit';

/**
 * The application frame: title bar, search, content and panel stack.
 * (Placeholder until the frame lands.)
 */
export class AppRoot extends LitElement {
  static override styles = css`
    :host {
      display: block;
    }
  `;

  override render() {
    return html`<div class="brand">ostrel</div>`;
  }
}

customElements.define('app-root', AppRoot);

declare global {
  interface HTMLElementTagNameMap {
    'app-root': AppRoot;
  }
}
