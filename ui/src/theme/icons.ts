// The icon set, drawn on a 24-unit grid. Outlines are stroked in the current text colour; the
// few solid shapes (play, stop, the dots of "more") are filled as well.
import { svg, type SVGTemplateResult } from 'lit';

export const ICONS = {
  play: svg`<path d="M8 5.6v12.8a1.2 1.2 0 0 0 1.8 1l10-6.4a1.2 1.2 0 0 0 0-2l-10-6.4A1.2 1.2 0 0 0 8 5.6z" fill="currentColor"/>`,
  stop: svg`<rect x="6" y="6" width="12" height="12" rx="2.5" fill="currentColor"/>`,
  restart: svg`<path d="M20.2 9.6A9 9 0 1 1 16.5 4.2"/><path d="M20.5 3.5v5.2h-5.2"/>`,
  plus: svg`<path d="M12 5v14M5 12h14"/>`,
  more: svg`<circle cx="5.5" cy="12" r="1.6" fill="currentColor"/><circle cx="12" cy="12" r="1.6" fill="currentColor"/><circle cx="18.5" cy="12" r="1.6" fill="currentColor"/>`,
  minus: svg`<path d="M5 12h14"/>`,
  x: svg`<path d="M6 6l12 12M18 6L6 18"/>`,
  search: svg`<circle cx="10.5" cy="10.5" r="7"/><path d="M15.5 15.5L21 21"/>`,
  back: svg`<path d="M15 5l-7 7 7 7"/>`,
  chevron: svg`<path d="M9 5l7 7-7 7"/>`,
  edit: svg`<path d="M4 20h4L19 9a2.8 2.8 0 0 0-4-4L4 16v4z"/><path d="M13.5 6.5l4 4"/>`,
  copy: svg`<rect x="9" y="9" width="11" height="11" rx="2.5"/><path d="M15 9V6.5A2.5 2.5 0 0 0 12.5 4h-6A2.5 2.5 0 0 0 4 6.5v6A2.5 2.5 0 0 0 6.5 15H9"/>`,
  check: svg`<path d="M5 12.5l4.5 4.5L19 7.5"/>`,
  trash: svg`<path d="M4 7h16"/><path d="M9.5 7V4.5h5V7"/><path d="M6 7l1 12.5A1.6 1.6 0 0 0 8.6 21h6.8a1.6 1.6 0 0 0 1.6-1.5L18 7"/><path d="M10 11v6M14 11v6"/>`,
  terminal: svg`<path d="M5 7l5 5-5 5"/><path d="M12.5 17H19"/>`,
  folder: svg`<path d="M3.5 7.5A2 2 0 0 1 5.5 5.5h4l2 2.5h7a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z"/>`,
  follow: svg`<path d="M12 4v11"/><path d="M7 10.5l5 5 5-5"/><path d="M5 20h14"/>`,
  clear: svg`<circle cx="12" cy="12" r="9"/><path d="M5.6 18.4L18.4 5.6"/>`,
  tunnel: svg`<path d="M19 8H5"/><path d="M9 4L5 8l4 4"/><path d="M5 16h14"/><path d="M15 12l4 4-4 4"/>`,
  box: svg`<path d="M12 3l8 4.5v9L12 21l-8-4.5v-9z"/><path d="M4 7.5l8 4.5 8-4.5"/><path d="M12 12v9"/>`,
  hexagon: svg`<path d="M12 3l7.8 4.5v9L12 21l-7.8-4.5v-9z"/>`,
  wheel: svg`<circle cx="12" cy="12" r="8"/><circle cx="12" cy="12" r="2.5"/><path d="M12 1.5v8M12 14.5v8M1.5 12h8M14.5 12h8M4.6 4.6l5.6 5.6M13.8 13.8l5.6 5.6M19.4 4.6l-5.6 5.6M10.2 13.8l-5.6 5.6"/>`,
  code: svg`<path d="M8.5 7L3.5 12l5 5"/><path d="M15.5 7l5 5-5 5"/>`,
  branch: svg`<circle cx="6.5" cy="5.5" r="2.2"/><circle cx="6.5" cy="18.5" r="2.2"/><circle cx="17.5" cy="7.5" r="2.2"/><path d="M6.5 7.7v8.6"/><path d="M17.5 9.7c0 4.5-8 3.5-10.3 6.8"/>`,
} satisfies Record<string, SVGTemplateResult>;

export type IconName = keyof typeof ICONS;

export function isIconName(name: string): name is IconName {
  return Object.hasOwn(ICONS, name);
}
