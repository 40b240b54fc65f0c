// Keyboard rules of a radio group: one Tab stop (the checked option, else the first), and the
// arrow keys move the choice, wrapping at the ends; Home and End go to the first and last.

/** The option to move to for a key, or null when the key is not one of the group's. */
export function radioStep(key: string, index: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case 'ArrowRight':
    case 'ArrowDown':
      return (index + 1) % count;
    case 'ArrowLeft':
    case 'ArrowUp':
      return (index - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

/** The option that takes the group's Tab stop: the checked one, else the first. */
export function tabStop(checked: number): number {
  return checked >= 0 ? checked : 0;
}
