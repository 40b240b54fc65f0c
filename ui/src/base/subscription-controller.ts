// A subscription that lives exactly as long as its element is connected.
import type { ReactiveController, ReactiveControllerHost } from 'lit';

/**
 * Subscribes when the host connects and ends the subscription when it disconnects, so a removed
 * element leaves no listener behind. `subscribe` starts it and yields the function that ends it.
 */
export class SubscriptionController implements ReactiveController {
  private end: (() => void) | undefined;

  constructor(
    host: ReactiveControllerHost,
    private readonly subscribe: () => () => void,
  ) {
    host.addController(this);
  }

  hostConnected(): void {
    this.end ??= this.subscribe();
  }

  hostDisconnected(): void {
    this.end?.();
    this.end = undefined;
  }
}
