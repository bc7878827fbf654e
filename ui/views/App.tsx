export function App() {
  return <div class="ka-root">Kestrune Audio</div>;
}
