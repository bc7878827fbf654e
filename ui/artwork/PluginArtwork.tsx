import { h, type VNode } from "preact";
import { useMemo } from "preact/hooks";
import { artworkTree, type SvgNode } from "./artwork";

function toVNode(node: SvgNode, key?: number): VNode {
  return h(node.tag, key === undefined ? node.attrs : { ...node.attrs, key }, node.children.map(toVNode));
}

export interface PluginArtworkProps {
  slug: string;
  height?: number;
  grid?: boolean;
  class?: string;
}

/** The generated picture of a plug-in; decorative, so hidden from assistive technology. */
export function PluginArtwork({ slug, height = 220, grid = true, class: className }: PluginArtworkProps) {
  const tree = useMemo(() => artworkTree({ slug, height, grid, className }), [slug, height, grid, className]);
  return toVNode(tree);
}
