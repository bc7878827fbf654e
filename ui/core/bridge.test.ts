import { describe, expect, it } from "vitest";
import { Channel, invoke } from "./bridge";
import { installFakeCore } from "./fake-core";

describe("bridge", () => {
  it("resolves with the result and rejects with the core's message string", async () => {
    const core = installFakeCore({ get_manager_version: "0.4.3" }).fail("read_manifest", "manifest is corrupt");
    await expect(invoke("get_manager_version")).resolves.toBe("0.4.3");
    await expect(invoke("read_manifest")).rejects.toBe("manifest is corrupt");
    expect(core.calls.map((c) => c.cmd)).toEqual(["get_manager_version", "read_manifest"]);
  });

  it("sends a channel as {__channel} and delivers its messages in order", async () => {
    const core = installFakeCore().on("download", (args, send) => {
      const { __channel } = args.onProgress as { __channel: number };
      for (let i = 1; i <= 3; i++) send(__channel, { done: i });
      return "ok";
    });
    const seen: unknown[] = [];
    const channel = new Channel((m) => seen.push(m));
    await expect(invoke("download", { onProgress: channel })).resolves.toBe("ok");
    expect(core.calls[0].args.onProgress).toEqual({ __channel: channel.id });
    expect(seen).toEqual([{ done: 1 }, { done: 2 }, { done: 3 }]);
  });

  it("posts the wire shape to the ipc handler and answers through window.__kaBridge", async () => {
    const posted: string[] = [];
    (globalThis as any).webkit = { messageHandlers: { ipc: { postMessage: (t: string) => posted.push(t) } } };
    const { installBridge } = await import("./bridge");
    installBridge();
    const result = invoke("shell.open", { url: "http://127.0.0.1/x" });
    const sent = JSON.parse(posted[0]);
    expect(sent).toEqual({ id: sent.id, cmd: "shell.open", args: { url: "http://127.0.0.1/x" } });
    (globalThis as any).__kaBridge.answer(sent.id, true, null);
    await expect(result).resolves.toBeNull();
    delete (globalThis as any).webkit;
  });
});
