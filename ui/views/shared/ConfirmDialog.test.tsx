import { useState } from "preact/hooks";
import { describe, expect, it, vi } from "vitest";
import { click, mount } from "../../test/render";
import { ConfirmDialog } from "./ConfirmDialog";

describe("confirmation dialog", () => {
  it("Escape, the backdrop and Cancel cancel; a press inside the panel does not; the button confirms", async () => {
    const onCancel = vi.fn();
    const onConfirm = vi.fn();
    const dialog = mount(<ConfirmDialog title="Remove Drive?" body="It goes." confirmLabel="Remove" onConfirm={onConfirm} onCancel={onCancel} />);
    expect(dialog.root.querySelector('[role="dialog"]')?.getAttribute("aria-modal")).toBe("true");
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    dialog.root.querySelector(".ka-modal-panel")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(onCancel).toHaveBeenCalledTimes(1);
    dialog.root.querySelector(".ka-modal-backdrop")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    await click(dialog.byText("Cancel", "button"));
    expect(onCancel).toHaveBeenCalledTimes(3);
    await click(dialog.byText("Remove", "button"));
    expect(onConfirm).toHaveBeenCalledOnce();
    dialog.unmount();
  });

  it("takes focus in, wraps Tab inside, makes the page behind inert and gives focus back on close", async () => {
    const page = mount(<Opener />);
    const opener = page.byText("Remove…", "button");
    const aside = page.byText("Elsewhere", "button");
    opener.focus();
    await click(opener);
    const [cancel, confirm] = [page.byText("Cancel", "button"), page.byText("Remove", "button")];
    expect(document.activeElement).toBe(cancel);
    expect(aside.closest("[inert]")).not.toBeNull();
    expect(cancel.closest("[inert]")).toBeNull();

    const tab = (shiftKey: boolean) => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", shiftKey, cancelable: true }));
    tab(true);
    expect(document.activeElement).toBe(confirm);
    tab(false);
    expect(document.activeElement).toBe(cancel);
    aside.focus();
    tab(false);
    expect(document.activeElement).toBe(cancel);

    await click(cancel);
    expect(page.queryText("Cancel")).toBeNull();
    expect(document.activeElement).toBe(opener);
    expect(page.root.querySelector("[inert]")).toBeNull();
    page.unmount();
  });
});

function Opener() {
  const [open, setOpen] = useState(false);
  return (
    <div>
      <button type="button">Elsewhere</button>
      <section>
        <button type="button" onClick={() => setOpen(true)}>
          Remove…
        </button>
        {open && <ConfirmDialog title="Remove Drive?" body="It goes." confirmLabel="Remove" onConfirm={() => undefined} onCancel={() => setOpen(false)} />}
      </section>
    </div>
  );
}
