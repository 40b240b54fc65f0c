/**
 * What the log view derives from a buffer of lines: the filtered list, the page of it that is
 * rendered, the copied text, and each line's display form, computed once and remembered with the
 * line (a WeakMap, so it is released when the store trims the line).
 */
import { parseSgr, stripSgr, type Segment } from './sgr';

/** How many of the newest matching lines one page renders. */
export const LOG_PAGE = 1500;

/** The fields of a log line that the view reads. */
export interface LogLineLike {
  readonly seq: number;
  readonly ts: number;
  readonly kind: string;
  readonly text: string;
}

interface LineCache {
  plain?: string;
  lower?: string;
  time?: string;
  segments?: Segment[];
}

const cache = new WeakMap<LogLineLike, LineCache>();

function entry(line: LogLineLike): LineCache {
  let found = cache.get(line);
  if (!found) {
    found = {};
    cache.set(line, found);
  }
  return found;
}

/** The line's text without colour codes. */
export function plainText(line: LogLineLike): string {
  const e = entry(line);
  return (e.plain ??= stripSgr(line.text));
}

/** The length of the line's text without colour codes; counted without keeping that text. */
export function plainLength(line: LogLineLike): number {
  return (cache.get(line)?.plain ?? stripSgr(line.text)).length;
}

function lowerText(line: LogLineLike): string {
  const e = entry(line);
  return (e.lower ??= plainText(line).toLowerCase());
}

/** The line's time text, formatted on first use. */
export function timeText(line: LogLineLike, formatClock: (ts: number) => string): string {
  const e = entry(line);
  return (e.time ??= formatClock(line.ts));
}

/** The line's styled segments, parsed on first use. */
export function segments(line: LogLineLike): Segment[] {
  const e = entry(line);
  return (e.segments ??= parseSgr(line.text));
}

/** Every line when the filter is empty, else those whose plain text holds it (case-insensitive). */
export function matchingLines<L extends LogLineLike>(lines: readonly L[], filter: string): readonly L[] {
  if (filter === '') return lines;
  const needle = filter.toLowerCase();
  return lines.filter((line) => lowerText(line).includes(needle));
}

/** The newest `limit` of the matching lines, and how many older ones stay hidden. */
export function pageOf<L>(matching: readonly L[], limit: number): { visible: readonly L[]; hidden: number } {
  const hidden = Math.max(0, matching.length - limit);
  return { visible: hidden > 0 ? matching.slice(hidden) : matching, hidden };
}

/** The clipboard text for the matching lines: time, two spaces, plain text, one per line. */
export function copyText(matching: readonly LogLineLike[], formatClock: (ts: number) => string): string {
  return matching.map((line) => `${timeText(line, formatClock)}  ${plainText(line)}`).join('\n');
}
