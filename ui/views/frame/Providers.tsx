import type { ComponentChildren } from "preact";
import { slots } from "./slots";

export function Providers({ children }: { children: ComponentChildren }) {
  return slots.providers.reduceRight<ComponentChildren>((inner, Provider) => <Provider>{inner}</Provider>, children);
}
