import { css } from 'lit';

/** The panel layout shared by the detail panel and the editor: a header row, then the body. */
export const panelStyles = css`
  :host {
    display: flex;
    flex-direction: column;
    height: 100%;
    min-height: 0;
    box-sizing: border-box;
  }
  /* Carries the command colour --c; it takes no box of its own. */
  .tint {
    display: contents;
    --tint: var(--c);
  }
  .header {
    display: flex;
    align-items: center;
    gap: 8px;
    padding: 0 10px 10px 6px;
    flex: none;
  }
  .header h1 {
    margin: 0;
    font-size: 14px;
    font-weight: 650;
    color: rgb(var(--zinc-50));
  }
  /* Text buttons here carry an icon beside their text. */
  .text-btn {
    display: inline-flex;
    align-items: center;
    gap: 6px;
  }
`;
