import { css } from 'lit';
import { sharedStyles, haloKeyframes } from '../theme/shared-styles.js';

/** The window frame: title bar and badges, search row, scrolling content and the panels. */
export const rootStyles = [
  ...sharedStyles,
  haloKeyframes,
  css`
    :host {
      position: fixed;
      inset: 0;
      display: block;
    }
    .frame {
      --frame-bg: radial-gradient(
          ellipse 120% 45% at 50% -8%,
          color-mix(in srgb, var(--accent) 9%, transparent),
          transparent 70%
        ),
        var(--surface);
      position: absolute;
      inset: 0;
      display: flex;
      flex-direction: column;
      border-radius: var(--radius-window);
      overflow: hidden;
      background: var(--frame-bg);
    }
    .frame::after {
      content: '';
      position: absolute;
      inset: 0;
      border-radius: inherit;
      box-shadow: inset 0 0 0 1px rgb(var(--fg) / 0.08);
      pointer-events: none;
      z-index: 100;
    }

    /* title bar */
    .titlebar {
      flex: none;
      position: relative;
      z-index: 20;
      display: flex;
      align-items: center;
      gap: 4px;
      height: var(--titlebar);
      padding: 0 5px 0 13px;
      user-select: none;
      -webkit-user-select: none;
    }
    .brand {
      display: flex;
      align-items: center;
      gap: 8px;
      margin-right: 6px;
      transition: opacity 0.2s;
    }
    .unfocused .brand {
      opacity: 0.55;
    }
    .mark {
      display: grid;
      place-items: center;
      width: 20px;
      height: 20px;
      border-radius: 6px;
      background: color-mix(in srgb, var(--accent) 14%, rgb(var(--zinc-900)));
      box-shadow:
        inset 0 1px 0 rgb(var(--fg) / 0.07),
        inset 0 0 0 1px color-mix(in srgb, var(--accent) 30%, transparent);
    }
    .mark svg {
      fill: none;
      stroke-width: 2;
      stroke-linecap: round;
      stroke-linejoin: round;
    }
    .mark .chev {
      stroke: var(--accent);
    }
    .mark .under {
      stroke: rgb(var(--zinc-200));
    }
    .word {
      font-family: 'Segoe UI Variable Display', var(--font-sans);
      font-size: 13.5px;
      font-weight: 700;
      letter-spacing: -0.01em;
      color: rgb(var(--zinc-50));
    }
    .word .light {
      font-weight: 400;
      color: rgb(var(--ink-400));
    }
    .badge {
      display: inline-flex;
      align-items: center;
      gap: 6px;
      border-radius: 999px;
      font-variant-numeric: tabular-nums;
      white-space: nowrap;
    }
    .badge .dot {
      position: relative;
      width: 6px;
      height: 6px;
      border-radius: 50%;
      background: currentColor;
    }
    .badge .dot::after {
      content: '';
      position: absolute;
      inset: 0;
      border-radius: 50%;
      background: inherit;
      /* A few pulses when the badge appears or its count changes, then it rests. */
      animation: halo 2.2s ease-out 3;
      animation-play-state: var(--motion, running);
    }
    .badge.running {
      height: 18px;
      padding: 0 8px 0 7px;
      font-size: 11px;
      font-weight: 650;
      color: rgb(var(--zinc-200));
      background: color-mix(in srgb, var(--ok) 12%, transparent);
      box-shadow: inset 0 0 0 1px color-mix(in srgb, var(--ok) 22%, transparent);
    }
    .badge.running .dot {
      color: var(--ok);
    }
    .badge.update {
      height: 20px;
      padding: 0 9px 0 8px;
      border: none;
      font-size: 11px;
      font-weight: 700;
      color: rgb(20 14 2);
      background: var(--warn);
      animation: rise 0.4s var(--ease-out-expo) both;
    }
    .badge.update .dot {
      color: rgb(20 14 2 / 0.8);
    }
    @keyframes rise {
      from {
        opacity: 0;
        transform: translateY(4px);
      }
    }
    .spacer {
      flex: 1;
    }
    .win-btn {
      display: grid;
      place-items: center;
      width: 30px;
      height: 26px;
      padding: 0;
      border: none;
      border-radius: 7px;
      background: transparent;
      color: rgb(var(--ink-400));
      transition:
        background 0.15s,
        color 0.15s;
    }
    .win-btn:hover {
      color: rgb(var(--zinc-100));
      background: rgb(var(--fg) / 0.07);
    }
    .win-btn.close:hover {
      color: #fff;
      background: color-mix(in srgb, var(--err) 85%, transparent);
    }

    /* search */
    .search-row {
      flex: none;
      padding: 0 10px 9px;
    }
    .search {
      display: flex;
      align-items: center;
      gap: 8px;
      height: 30px;
      box-sizing: border-box;
      padding: 0 4px 0 10px;
      border-radius: 9px;
      background: rgb(var(--zinc-900) / 0.7);
      border: 1px solid rgb(var(--fg) / 0.07);
      color: rgb(var(--ink-500));
      transition:
        border-color 0.15s,
        box-shadow 0.15s;
    }
    .search:focus-within {
      border-color: var(--accent);
      box-shadow: 0 0 0 3px color-mix(in srgb, var(--accent) 18%, transparent);
    }
    .search input {
      flex: 1;
      min-width: 0;
      height: 100%;
      padding: 0;
      border: none;
      outline: none;
      background: transparent;
      font: inherit;
      font-size: 12.5px;
      color: rgb(var(--zinc-100));
    }
    .search input::placeholder {
      color: rgb(var(--ink-600));
    }
    .search:focus-within .hint {
      visibility: hidden;
    }
    .hint {
      margin-right: 4px;
    }

    /* content */
    .content {
      flex: 1;
      min-height: 0;
      overflow-y: auto;
      padding: 0 10px 14px;
      --fade: 16px;
    }
    .content.fade-top {
      mask-image: linear-gradient(to bottom, transparent, #000 var(--fade));
    }
    .content.fade-bottom {
      mask-image: linear-gradient(to top, transparent, #000 var(--fade));
    }
    .content.fade-top.fade-bottom {
      mask-image: linear-gradient(to bottom, transparent, #000 var(--fade), #000 calc(100% - var(--fade)), transparent);
    }
    @media (prefers-reduced-motion: reduce) {
      .content.fade-top,
      .content.fade-bottom,
      .content.fade-top.fade-bottom {
        mask-image: none;
      }
    }

    /* Under an entered panel (see listCovered): not rendered, the scroll position kept. */
    .search-row[data-hidden],
    .content[data-hidden] {
      content-visibility: hidden;
    }

    /* panels */
    .panels {
      position: absolute;
      inset: var(--titlebar) 0 0 0;
      pointer-events: none;
      z-index: 10;
    }
    .panel {
      position: absolute;
      inset: 0;
      display: flex;
      flex-direction: column;
      overflow: hidden;
      border-radius: 0 0 var(--radius-window) var(--radius-window);
      /* The frame's own background, lined up with the window so no seam shows. */
      background: var(--frame-bg);
      background-attachment: fixed;
      pointer-events: auto;
      animation: panel-in 0.36s var(--ease-out-expo) both;
    }
    .panel > * {
      flex: 1;
      min-height: 0;
    }
    .panel.leaving {
      pointer-events: none;
      animation: panel-out 0.17s ease-in both;
    }
    @keyframes panel-in {
      from {
        opacity: 0;
        transform: translateX(26px);
      }
    }
    @keyframes panel-out {
      to {
        opacity: 0;
        transform: translateX(26px);
      }
    }
  `,
];
