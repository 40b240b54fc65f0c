import { describe, expect, it, vi } from 'vitest';
import type { ReactiveController } from 'lit';
import { SubscriptionController } from './subscription-controller.js';

describe('SubscriptionController', () => {
  it('subscribes while the host is connected, once, and ends the subscription on disconnect', () => {
    const controllers: ReactiveController[] = [];
    const host = { addController: (c: ReactiveController) => controllers.push(c), requestUpdate() {} } as never;
    const end = vi.fn();
    const subscribe = vi.fn(() => end);
    const controller = new SubscriptionController(host, subscribe);
    expect(controllers).toEqual([controller]);
    expect(subscribe).not.toHaveBeenCalled();

    controller.hostConnected();
    controller.hostConnected();
    expect(subscribe).toHaveBeenCalledOnce();
    controller.hostDisconnected();
    controller.hostDisconnected();
    expect(end).toHaveBeenCalledOnce();

    // Moved elsewhere in the page: connected again, subscribed again.
    controller.hostConnected();
    expect(subscribe).toHaveBeenCalledTimes(2);
  });
});
