// The front-end log: one console line per record, and the same record to the core's log.
import { frontendLog, type LogLevel } from "./commands";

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
  frontendLog(level, message).catch(() => undefined);
}

export const log = {
  trace: (message: string) => flog("trace", message),
  debug: (message: string) => flog("debug", message),
  info: (message: string) => flog("info", message),
  warn: (message: string) => flog("warn", message),
  error: (message: string) => flog("error", message),
};
