// Bundled faces only; the page loads nothing from the network.
import "@fontsource/outfit/400.css";
import "@fontsource/outfit/500.css";
import "@fontsource/outfit/600.css";
import "@fontsource/oxanium/600.css";
import "@fontsource/oxanium/700.css";
