// An in-process core for tests: records every call and answers from a table.
import { bridgeReceiver, installBridge } from "./bridge";

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

/** A handler returns the result, throws a string to fail, and may send channel messages. */
export type FakeHandler = (args: Record<string, unknown>, send: (channelId: number, message: unknown) => void) => unknown;

export interface FakeCore {
  calls: RecordedCall[];
  handlers: Map<string, FakeHandler | { result: unknown } | { error: string }>;
  on(cmd: string, handler: FakeHandler): FakeCore;
  answer(cmd: string, result: unknown): FakeCore;
  fail(cmd: string, error: string): FakeCore;
  callsOf(cmd: string): RecordedCall[];
}

export function installFakeCore(table: Record<string, unknown> = {}): FakeCore {
  const handlers: FakeCore["handlers"] = new Map();
  for (const [cmd, result] of Object.entries(table)) handlers.set(cmd, { result });
  const fake: FakeCore = {
    calls: [],
    handlers,
    on(cmd, handler) {
      handlers.set(cmd, handler);
      return fake;
    },
    answer(cmd, result) {
      handlers.set(cmd, { result });
      return fake;
    },
    fail(cmd, error) {
      handlers.set(cmd, { error });
      return fake;
    },
    callsOf(cmd) {
      return fake.calls.filter((call) => call.cmd === cmd);
    },
  };
  installBridge({
    post(text) {
      const { id, cmd, args } = JSON.parse(text) as { id: number; cmd: string; args: Record<string, unknown> };
      fake.calls.push({ cmd, args });
      const receiver = bridgeReceiver();
      // Answer asynchronously, as the real core does.
      queueMicrotask(() => {
        const entry = handlers.get(cmd);
        if (!entry) return receiver.answer(id, false, `unknown command '${cmd}'`);
        if ("error" in entry) return receiver.answer(id, false, entry.error);
        if ("result" in entry) return receiver.answer(id, true, entry.result);
        try {
          const result = entry(args, (channelId, message) => receiver.message(channelId, message));
          Promise.resolve(result).then(
            (value) => receiver.answer(id, true, value ?? null),
            (error) => receiver.answer(id, false, String(error)),
          );
        } catch (error) {
          receiver.answer(id, false, String(error));
        }
      });
    },
  });
  return fake;
}
