export function CheckRow(props: { id: string; label: string; description: string; checked: boolean; onChange(on: boolean): void }) {
  return (
    <label class="ka-check-row" for={props.id}>
      <input
        id={props.id}
        type="checkbox"
        class="ka-checkbox"
        checked={props.checked}
        onChange={(event) => props.onChange((event.currentTarget as HTMLInputElement).checked)}
      />
      <span class="ka-check-text">
        <span class="ka-check-label">{props.label}</span>
        <span class="ka-check-description">{props.description}</span>
      </span>
    </label>
  );
}
