/** The text of a failure as it came: the core rejects with strings, the service client with Errors. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error === null || error === undefined) return "";
  return String(error);
}

/** "s" unless the count is 1. */
export const plural = (count: number) => (count === 1 ? "" : "s");
