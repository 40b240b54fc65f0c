import { LitElement, css, html, nothing } from 'lit';
import { ICONS, isIconName } from './icons.js';

/**
 * A decorative icon: a drawing on a 24-unit grid, stroked in the current text colour.
 *
 * @property name - icon name (see icons.ts); an unknown name draws an empty box
 * @property size - edge length in pixels (default 16)
 * @property stroke - line width in grid units (default 2)
 */
export class AppIcon extends LitElement {
  static override properties = {
    name: { type: String },
    size: { type: Number },
    stroke: { type: Number },
  };
  declare name: string;
  declare size: number;
  declare stroke: number;

  static override styles = css`
    :host {
      display: inline-block;
      flex: none;
      line-height: 0;
      vertical-align: middle;
    }
    svg {
      display: block;
      fill: none;
      stroke: currentColor;
      stroke-linecap: round;
      stroke-linejoin: round;
    }
  `;

  constructor() {
    super();
    this.name = '';
    this.size = 16;
    this.stroke = 2;
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.setAttribute('aria-hidden', 'true');
  }

  override render() {
    const drawing = isIconName(this.name) ? ICONS[this.name] : nothing;
    return html`<svg
      width=${this.size}
      height=${this.size}
      viewBox="0 0 24 24"
      stroke-width=${this.stroke}
      part="svg"
    >
      ${drawing}
    </svg>`;
  }
}

customElements.define('app-icon', AppIcon);

declare global {
  interface HTMLElementTagNameMap {
    'app-icon': AppIcon;
  }
}
