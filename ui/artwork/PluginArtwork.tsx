import { artworkUrl } from "./artwork-url";

export interface PluginArtworkProps {
  slug: string;
  height?: number;
  grid?: boolean;
  class?: string;
}

/**
 * The generated picture of a plug-in, as one image element over a cached drawing: a card
 * costs one node however many shapes the picture has. Decorative, so hidden from assistive
 * technology.
 */
export function PluginArtwork({ slug, height = 220, grid = true, class: className }: PluginArtworkProps) {
  return <img class={className} src={artworkUrl(slug, height, grid)} alt="" aria-hidden="true" draggable={false} decoding="sync" />;
}
