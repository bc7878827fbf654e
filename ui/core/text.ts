// How the page words a failure, a date and a count.

/**
 * The text of a failure as it came: the core rejects with strings, the service client with
 * Errors; anything else shows as JSON where it can. Nothing at all gives "", so callers can
 * fall back with `||`.
 */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error === null || error === undefined) return "";
  try {
    const json = JSON.stringify(error);
    if (json !== undefined) return json;
  } catch {
    // A cycle or a BigInt: the plain form below.
  }
  return String(error);
}

/** The day in the user's local form; a value that is no date comes back as it was. */
export function localDate(value: string | number): string {
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? String(value) : date.toLocaleDateString();
}

/** "1 plugin", "3 plugins": the count and the noun that goes with it. */
export function plural(count: number, one: string, many = `${one}s`): string {
  return `${count} ${count === 1 ? one : many}`;
}
