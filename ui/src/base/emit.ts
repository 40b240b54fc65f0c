/** Fires a user-action event from an `app-*` element: bubbling, composed, with an optional detail. */
export function emit<T = undefined>(target: EventTarget, name: string, detail?: T): boolean {
  return target.dispatchEvent(new CustomEvent(name, { bubbles: true, composed: true, cancelable: true, detail }));
}
