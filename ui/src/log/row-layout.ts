/**
 * Where each row of the log view sits, without laying the rows out: a row's height is measured
 * once it has been shown and estimated from its text until then, and the rows' tops are running
 * sums of those heights. The view renders only the rows near what can be seen and stands the rest
 * in for with empty space of the summed height.
 */
import { plainLength, type LogLineLike } from './log-lines.js';

/** Extra space above the first output line after a notice of the core ("s" lines). */
export const GAP_PX = 2;

/** The numbers an estimate needs; measured from the view where it can. */
export interface RowMetrics {
  /** Height of a one-line row. */
  lineHeight: number;
  /** Characters that fit on one line of a wrapped row; Infinity when rows do not wrap. */
  charsPerLine: number;
}

/** True for the first line that is not a notice after a notice: it gets GAP_PX above it. */
export function hasGap(lines: readonly LogLineLike[], i: number): boolean {
  return i > 0 && lines[i]!.kind !== 's' && lines[i - 1]!.kind === 's';
}

/** A row's height before it is measured: one line, or as many as its text fills when wrapped. */
export function estimateHeight(line: LogLineLike, metrics: RowMetrics): number {
  if (!Number.isFinite(metrics.charsPerLine)) return metrics.lineHeight;
  // Line breaks inside a line are rare (the core splits at them); tabs count as one character.
  // Only a few of the lines estimated are ever shown: their plain text is not kept for this.
  const length = plainLength(line);
  return metrics.lineHeight * Math.max(1, Math.ceil(length / Math.max(1, metrics.charsPerLine)));
}

/**
 * Row heights for one layout (one wrap setting and width): measured, else estimated. Measured
 * heights are keyed by the line itself, so they go with the lines the store trims. The heights of
 * the last page of lines are kept by index too: the next page (the same lines, less those trimmed,
 * plus new ones) takes them over without looking each line up.
 */
export class RowHeights {
  private measured = new WeakMap<LogLineLike, number>();
  private layoutKey = '';
  private page: readonly LogLineLike[] = [];
  private pageHeights = new Float64Array(0);

  /** Starts over when the layout differs from the one the heights were measured in (true then). */
  useLayout(key: string): boolean {
    if (key === this.layoutKey) return false;
    this.layoutKey = key;
    this.measured = new WeakMap();
    this.forgetEstimates();
    return true;
  }

  /** The numbers behind the estimates changed: they are made again. */
  forgetEstimates(): void {
    this.page = [];
    this.pageHeights = new Float64Array(0);
  }

  get(line: LogLineLike): number | undefined {
    return this.measured.get(line);
  }

  /** Records a measured height; true when it differs from what was assumed before. */
  set(line: LogLineLike, height: number, assumed: number): boolean {
    this.measured.set(line, height);
    const i = indexOfSeq(this.page, line.seq);
    if (this.page[i] === line) this.pageHeights[i] = height;
    return Math.abs(height - assumed) > 0.5;
  }

  /** The height of each of `lines`, by index; `estimate` for the lines never measured. */
  heightsOf(lines: readonly LogLineLike[], estimate: (line: LogLineLike) => number): Float64Array {
    const heights = new Float64Array(lines.length);
    const { page, pageHeights } = this;
    // Where the new page starts in the last one; from there on, the same line has the same height.
    let j = lines.length > 0 ? indexOfSeq(page, lines[0]!.seq) : 0;
    for (let i = 0; i < lines.length; i++, j++) {
      const line = lines[i]!;
      heights[i] = page[j] === line ? pageHeights[j]! : (this.measured.get(line) ?? estimate(line));
    }
    // A copy: the caller's array may change under us.
    this.page = lines.slice();
    this.pageHeights = heights;
    return heights;
  }
}

/**
 * The top of every row and, at index n, the total height: tops[i] = the sum of the heights (with
 * gaps) of the rows before i.
 */
export function rowTops(lines: readonly LogLineLike[], heights: ArrayLike<number>): Float64Array {
  const tops = new Float64Array(lines.length + 1);
  let y = 0;
  for (let i = 0; i < lines.length; i++) {
    tops[i] = y;
    y += heights[i]! + (hasGap(lines, i) ? GAP_PX : 0);
  }
  tops[lines.length] = y;
  return tops;
}

/** The row that holds height y (the last row for y at or past the end; 0 for no rows). */
export function rowAt(tops: Float64Array, y: number): number {
  const n = tops.length - 1;
  if (n <= 0) return 0;
  let lo = 0;
  let hi = n - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (tops[mid]! <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** The rows, first to last (exclusive), that meet the band from `top` to `bottom`. */
export function rowsBetween(tops: Float64Array, top: number, bottom: number): { first: number; last: number } {
  const n = tops.length - 1;
  if (n <= 0) return { first: 0, last: 0 };
  const first = rowAt(tops, Math.max(0, top));
  const last = Math.min(n, rowAt(tops, Math.max(0, bottom)) + 1);
  return { first, last: Math.max(last, first + 1) };
}

/** The index of the line with this seq, or of the first line after it (lines are in seq order). */
export function indexOfSeq(lines: readonly LogLineLike[], seq: number): number {
  let lo = 0;
  let hi = lines.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (lines[mid]!.seq < seq) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
