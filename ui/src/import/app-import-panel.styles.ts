import { css } from 'lit';
import { sharedStyles } from '../theme/shared-styles.js';
import { panelStyles } from '../base/panel-styles.js';

/** The import panel: the two sources, the checklist of found commands and the footer. */
export const importStyles = [
  sharedStyles,
  panelStyles,
  css`
    .body {
      flex: 1;
      min-height: 0;
      overflow-y: auto;
      padding: 0 14px 12px;
      display: flex;
      flex-direction: column;
      gap: 10px;
    }
    .sources {
      display: flex;
      gap: 8px;
      flex-wrap: wrap;
    }
    .hint,
    .problem {
      font-size: 12px;
      color: var(--text-dim);
      overflow-wrap: anywhere;
    }
    .problem {
      color: var(--err);
    }
    ul {
      list-style: none;
      margin: 0;
      padding: 0;
      display: flex;
      flex-direction: column;
      gap: 4px;
    }
    label.row {
      display: grid;
      grid-template-columns: auto 1fr;
      gap: 2px 8px;
      padding: 6px 8px;
      border-radius: 8px;
      cursor: pointer;
    }
    label.row:hover {
      background: rgb(var(--fg) / 0.05);
    }
    .row input {
      grid-row: span 2;
      margin: 2px 0 0;
    }
    .name {
      font-size: 13px;
      font-weight: 600;
      color: rgb(var(--zinc-50));
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
    .command {
      font-family: var(--mono);
      font-size: 11.5px;
      color: var(--text-dim);
      overflow-wrap: anywhere;
    }
    .footer {
      display: flex;
      justify-content: flex-end;
      gap: 8px;
      padding: 10px 14px;
      flex: none;
    }
  `,
];
