import { useFrame } from "../frame/frame-context";
import { useStore } from "../shared/use-store";
import { filterChips } from "./filter";

/** Search box and chips; the frame keeps both across the two lists. */
export function FilterBar() {
  const frame = useFrame();
  const { search, chip } = useStore(frame.state);
  return (
    <div class="ka-filter-bar" role="search">
      <input
        class="field"
        type="search"
        placeholder="Search plugins"
        aria-label="Search plugins"
        value={search}
        onInput={(event) => frame.setSearch((event.currentTarget as HTMLInputElement).value)}
      />
      <div class="ka-chips" role="group" aria-label="Show">
        {filterChips.map((option) => (
          <button
            key={option.value}
            type="button"
            class="chip"
            aria-pressed={chip === option.value}
            onClick={() => frame.setChip(option.value)}
          >
            {option.label}
          </button>
        ))}
      </div>
    </div>
  );
}
