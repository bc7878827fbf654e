export { PluginArtwork, type PluginArtworkProps } from "./PluginArtwork";
export { artworkSvg, artworkTree, categoryOf, fnv1a, mulberry32, type Category } from "./artwork";
