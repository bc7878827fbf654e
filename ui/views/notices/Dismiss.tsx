export function Dismiss({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" class="notice-dismiss" aria-label="Dismiss" onClick={onClick}>
      ✕
    </button>
  );
}
