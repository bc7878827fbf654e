import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeCore } from "../../core/fake-core";
import { openExternal } from "./open-external";

describe("openExternal", () => {
  afterEach(() => vi.restoreAllMocks());

  it("asks the shell-open service and opens nothing in the page when it succeeds", async () => {
    const core = installFakeCore({ "shell.open": null });
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    await openExternal("https://example.com/account?forgot=1");
    expect(core.callsOf("shell.open")[0].args).toEqual({ url: "https://example.com/account?forgot=1" });
    expect(open).not.toHaveBeenCalled();
  });

  it("falls back to a new webview window, and a failure there is swallowed", async () => {
    installFakeCore().fail("shell.open", "address not allowed: ftp://x");
    const open = vi.spyOn(window, "open").mockImplementation(() => {
      throw new Error("blocked");
    });
    await expect(openExternal("ftp://x")).resolves.toBeUndefined();
    expect(open).toHaveBeenCalledWith("ftp://x", "_blank", "noopener");
  });
});
