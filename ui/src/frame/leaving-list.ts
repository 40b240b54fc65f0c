// Keeps removed items on screen for their leave animation. Lists here only grow at the end and
// lose items anywhere (panel stack, toasts), so the previous order plus the new tail is right.
import type { ReactiveController, ReactiveControllerHost } from 'lit';

export interface Shown<T> {
  item: T;
  leaving: boolean;
}

/** A controller of its host: its timers end when the host disconnects. */
export class LeavingList<T, K> implements ReactiveController {
  private shown: Array<Shown<T>> = [];
  private readonly timers = new Map<K, ReturnType<typeof setTimeout>>();

  constructor(
    private readonly host: ReactiveControllerHost,
    private readonly keyOf: (item: T) => K,
    private readonly leaveMs: number,
  ) {
    host.addController(this);
  }

  /** What to render for the current items: them, plus removed ones that are still leaving. */
  update(current: readonly T[]): ReadonlyArray<Shown<T>> {
    const now = new Map(current.map((item) => [this.keyOf(item), item]));
    const next: Array<Shown<T>> = [];
    const seen = new Set<K>();
    for (const s of this.shown) {
      const key = this.keyOf(s.item);
      const item = now.get(key);
      if (item !== undefined) {
        // Back before its animation ended: it is no longer leaving.
        const timer = this.timers.get(key);
        if (timer !== undefined) {
          clearTimeout(timer);
          this.timers.delete(key);
        }
        next.push({ item, leaving: false });
        seen.add(key);
      } else if (s.leaving ? this.timers.has(key) : true) {
        next.push({ item: s.item, leaving: true });
        if (!this.timers.has(key)) this.timers.set(key, setTimeout(() => this.forget(key), this.leaveMs));
      }
    }
    for (const item of current) if (!seen.has(this.keyOf(item))) next.push({ item, leaving: false });
    this.shown = next;
    return next;
  }

  /** A disconnected host draws nothing: leaving items go at once and no timer outlives it. */
  hostDisconnected(): void {
    for (const timer of this.timers.values()) clearTimeout(timer);
    this.timers.clear();
    this.shown = this.shown.filter((s) => !s.leaving);
  }

  private forget(key: K): void {
    this.timers.delete(key);
    this.shown = this.shown.filter((s) => !(s.leaving && this.keyOf(s.item) === key));
    this.host.requestUpdate();
  }
}
