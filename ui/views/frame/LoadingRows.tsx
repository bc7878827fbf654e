export function LoadingRows() {
  return (
    <div class="ka-skeletons" role="status" aria-label="Loading your plugins">
      {[0, 1, 2, 3].map((row) => (
        <div key={row} class="skeleton pulse">
          <div class="skeleton-block" />
          <div class="skeleton-lines">
            <div class="skeleton-bar" style={{ width: "40%" }} />
            <div class="skeleton-bar" style={{ width: "70%" }} />
          </div>
        </div>
      ))}
    </div>
  );
}
