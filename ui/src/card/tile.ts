import { css } from 'lit';
import { haloKeyframes } from '../theme/shared-styles.js';

/**
 * The command tile with its status dot, shared by the card and the detail header. The host sets
 * `--c` (the command colour) and `--rim` (the background around the dot).
 */
export const tileStyles = css`
  ${haloKeyframes}
  .tile {
    position: relative;
    width: 32px;
    height: 32px;
    border-radius: 9px;
    display: grid;
    place-items: center;
    /* --ink: the command colour, or a text colour where that would not stand out. */
    color: var(--ink, var(--c));
    background: color-mix(in srgb, var(--c) 15%, transparent);
    box-shadow: inset 0 0 0 1px color-mix(in srgb, var(--c) 26%, transparent);
    flex: none;
  }
  .tile.small {
    width: 30px;
    height: 30px;
    border-radius: 8.5px;
  }
  /* Text, so it takes the legible form of the command colour. */
  .initials {
    color: var(--c-text, var(--accent-text));
    font-size: 11.5px;
    font-weight: 700;
    letter-spacing: 0.02em;
  }
  .dot {
    position: absolute;
    right: -3px;
    bottom: -3px;
    width: 11px;
    height: 11px;
    box-sizing: border-box;
    border-radius: 50%;
    border: 2.5px solid var(--rim, rgb(var(--zinc-900)));
    background: var(--dot);
    /* Paused while the window is hidden or unfocused (--motion, set on the root). */
    animation-play-state: var(--motion, running);
  }
  .dot[data-state='idle'] {
    display: none;
  }
  .dot[data-state='running'] {
    --dot: var(--ok);
  }
  .dot[data-state='running']::after {
    content: '';
    position: absolute;
    inset: 0;
    border-radius: 50%;
    background: var(--ok);
    /* A few pulses when the run begins, then the dot rests. */
    animation: halo 2.2s ease-out 3;
    animation-play-state: var(--motion, running);
  }
  .dot[data-state='stopping'] {
    --dot: var(--warn);
  }
  /* Waiting to restart, or for the commands it starts after. */
  .dot[data-state='restarting'],
  .dot[data-state='waiting'] {
    --dot: var(--warn);
    animation: blink 1s ease-in-out 4;
  }
  .dot[data-state='failed'] {
    --dot: var(--err);
  }
  .dot[data-state='exited'] {
    --dot: rgb(var(--zinc-400));
  }
  .dot[data-state='stopped'] {
    --dot: rgb(var(--zinc-600));
  }
  @keyframes blink {
    50% {
      opacity: 0.35;
    }
  }
`;
