/** A bar filled to a percentage, capped at 0 and 100; none while the length is unknown. */
export function ProgressBar({ value, label, thin, class: extra }: { value: number | null; label: string; thin?: boolean; class?: string }) {
  const width = value === null ? 0 : Math.max(0, Math.min(100, value));
  const classes = ["progress-track", thin ? "progress-track-thin" : "", extra ?? ""].filter(Boolean).join(" ");
  return (
    <div
      class={classes}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={value === null ? undefined : Math.round(width)}
    >
      <div class="progress-bar" style={{ width: `${width}%` }} />
    </div>
  );
}
