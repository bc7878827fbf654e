// The front-end log: one console line per record, and the same record to the core's log.
import { invoke } from "./bridge";

export type LogLevel = "trace" | "debug" | "info" | "warn" | "error";

const consoleOf: Record<LogLevel, (line: string) => void> = {
  trace: (line) => console.debug(line),
  debug: (line) => console.debug(line),
  info: (line) => console.info(line),
  warn: (line) => console.warn(line),
  error: (line) => console.error(line),
};

export function flog(level: LogLevel, message: string): void {
  consoleOf[level](`[flog:${level}] ${message}`);
  // A log line must never fail its caller, nor loop back into the log.
  invoke("frontend_log", { level, message }).catch(() => undefined);
}

export const log = {
  trace: (message: string) => flog("trace", message),
  debug: (message: string) => flog("debug", message),
  info: (message: string) => flog("info", message),
  warn: (message: string) => flog("warn", message),
  error: (message: string) => flog("error", message),
};
