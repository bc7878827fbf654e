// The page's only way into the native core. The page posts {"id","cmd","args"} as a JSON
// string to the "ipc" script message handler; the core answers through window.__kaBridge.
import { errorText } from "./text";

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export interface BridgeReceiver {
  answer(id: number, ok: boolean, value: unknown): void;
  message(channelId: number, message: unknown): void;
}

export interface Transport {
  post(text: string): void;
}

interface Pending {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

/** Progress messages of one command call, delivered in the order the core sent them. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: ((message: T) => void) | null;

  constructor(onmessage?: (message: T) => void) {
    this.id = state.nextChannelId++;
    this.onmessage = onmessage ?? null;
    state.channels.set(this.id, (message) => this.onmessage?.(message as T));
  }

  /** Stops delivery; the core may still send, the messages are dropped. */
  close(): void {
    state.channels.delete(this.id);
  }

  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }
}

interface BridgeState {
  nextId: number;
  nextChannelId: number;
  pending: Map<number, Pending>;
  channels: Map<number, (message: unknown) => void>;
  transport: Transport | null;
}

const state: BridgeState = {
  nextId: 1,
  nextChannelId: 1,
  pending: new Map(),
  channels: new Map(),
  transport: null,
};

interface WebkitWindow {
  webkit?: { messageHandlers?: { ipc?: { postMessage(text: string): void } } };
  __kaBridge?: BridgeReceiver;
}

function webkitTransport(): Transport | null {
  const handler = (globalThis as unknown as WebkitWindow).webkit?.messageHandlers?.ipc;
  return handler ? { post: (text) => handler.postMessage(text) } : null;
}

const receiver: BridgeReceiver = {
  answer(id, ok, value) {
    const call = state.pending.get(id);
    if (!call) return;
    state.pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(errorText(value));
  },
  message(channelId, message) {
    state.channels.get(channelId)?.(message);
  },
};

/** Installs window.__kaBridge; a test passes its own transport (the fake core). */
export function installBridge(transport?: Transport): void {
  state.transport = transport ?? webkitTransport();
  (globalThis as unknown as WebkitWindow).__kaBridge = receiver;
}

/** The receiver the core calls; exposed for fakes that answer in-process. */
export function bridgeReceiver(): BridgeReceiver {
  return receiver;
}

/**
 * Calls a core command. Resolves with its JSON result; rejects with the core's message
 * string (never an Error object), so callers can show it as it comes.
 */
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!state.transport) installBridge();
  const transport = state.transport;
  if (!transport) return Promise.reject("the core is not reachable");
  const id = state.nextId++;
  return new Promise<T>((resolve, reject) => {
    state.pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    try {
      transport.post(JSON.stringify({ id, cmd: command, args }));
    } catch (error) {
      state.pending.delete(id);
      reject(errorText(error));
    }
  });
}
