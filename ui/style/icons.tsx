export type IconName = "plugins" | "browse" | "settings" | "support" | "refresh" | "logout";

const paths: Record<IconName, string> = {
  plugins: "M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4zM14 14h6v6h-6z",
  browse: "M11 4a7 7 0 1 1 0 14 7 7 0 0 1 0-14zM20 20l-4-4",
  settings: "M4 7h9M17 7h3M4 17h3M11 17h9M15 5a2 2 0 1 1 0 4 2 2 0 0 1 0-4zM9 15a2 2 0 1 1 0 4 2 2 0 0 1 0-4z",
  support: "M21 12a8 8 0 0 1-11.6 7.1L4 20l.9-5.4A8 8 0 1 1 21 12z",
  refresh: "M20 11a8 8 0 0 0-14.3-3.9L4 9M4 4v5h5M4 13a8 8 0 0 0 14.3 3.9L20 15M20 20v-5h-5",
  logout: "M15 4h4v16h-4M10 8l-4 4 4 4M6 12h10",
};

/** Decorative by default: the control it sits in carries the label. */
export function Icon({ name, size, class: className }: { name: IconName; size?: string; class?: string }) {
  return (
    <svg
      class={className ? `icon ${className}` : "icon"}
      viewBox="0 0 24 24"
      aria-hidden="true"
      focusable="false"
      style={size ? { width: size, height: size } : undefined}
    >
      <path d={paths[name]} />
    </svg>
  );
}

export function Logo({ size = "1.75rem", class: className }: { size?: string; class?: string }) {
  return (
    <svg
      class={className ? `logo ${className}` : "logo"}
      viewBox="0 0 32 32"
      width={size}
      height={size}
      style={{ width: size, height: size }}
      role="img"
      aria-label="Kestrune Audio"
    >
      <defs>
        <linearGradient id="ka-logo" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stop-color="#6fe0cd" />
          <stop offset="1" stop-color="#3fa9da" />
        </linearGradient>
      </defs>
      <rect x="1" y="1" width="30" height="30" rx="8" fill="#0b1520" stroke="url(#ka-logo)" stroke-opacity="0.6" />
      <path
        d="M6 18 C9 18 9.5 9 12.5 9 S16 23 19 23 S22.5 13 26 13"
        fill="none"
        stroke="url(#ka-logo)"
        stroke-width="2.6"
        stroke-linecap="round"
      />
    </svg>
  );
}

export function Wordmark({ variant }: { variant: "signin" | "sidebar" }) {
  return (
    <div class={`wordmark-block wordmark-${variant}`}>
      <div class="wordmark">
        KESTRUNE<span class="wordmark-accent"> AUDIO</span>
      </div>
      <div class="wordmark-caption">Download Manager</div>
    </div>
  );
}
