import { useEffect, useState } from "preact/hooks";
import { keptArtworkUrl, requestArtworkUrl } from "./artwork-url";

export interface PluginArtworkProps {
  slug: string;
  height?: number;
  grid?: boolean;
  class?: string;
}

/**
 * The generated picture of a plug-in, as one image element over a cached drawing: a card
 * costs one node however many shapes the picture has. A picture not drawn yet follows a frame
 * later (the box shows the picture's dark ground meanwhile). Decorative, so hidden from
 * assistive technology.
 */
export function PluginArtwork({ slug, height = 220, grid = true, class: className }: PluginArtworkProps) {
  const kept = keptArtworkUrl(slug, height, grid);
  const [drawn, setDrawn] = useState<{ for: string; url: string } | null>(null);
  const wanted = `${slug}|${height}|${grid}`;
  const url = kept ?? (drawn?.for === wanted ? drawn.url : undefined);
  useEffect(() => {
    if (url !== undefined) return;
    return requestArtworkUrl(slug, height, grid, (ready) => setDrawn({ for: wanted, url: ready }));
  }, [url, wanted]);
  return <img class={className} src={url} alt="" aria-hidden="true" draggable={false} decoding="sync" />;
}
