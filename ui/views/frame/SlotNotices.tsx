import { Many } from "./Many";
import { slots, type NoticeSlot } from "./slots";

export function SlotNotices({ slot }: { slot: NoticeSlot }) {
  return <Many components={slots.notices[slot]} />;
}
