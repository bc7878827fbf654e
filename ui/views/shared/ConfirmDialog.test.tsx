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
});
