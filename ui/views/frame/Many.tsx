import type { ComponentType } from "preact";

export function Many({ components }: { components?: ComponentType[] }) {
  return <>{(components ?? []).map((Component, index) => <Component key={index} />)}</>;
}
